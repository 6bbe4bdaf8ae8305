#pragma once
// The program's one libcurl client type. It speaks http and https only. Each owning module (catalogue, telemetry, crash
// reports, feedback) keeps one process-wide Client, so the requests of a module share its
// connections, DNS answers and TLS sessions. Every request is made once. A response counts
// as answered once its status line and headers are in; only a body the caller wants is read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cantrela::http {

// A connect time-out and a low-speed abort; a cap on the whole transfer only when asked for.
struct StallLimits {
  long connect_timeout_s = 15;
  long low_speed_bytes = 1;    // slower than this ...
  long low_speed_time_s = 60;  // ... for this long aborts the transfer
  long total_timeout_s = 0;    // the whole transfer, answer included (0: no cap)
};

struct Response {
  // Set once the final status line and headers have arrived; unset when no answer came.
  std::optional<long> status;
  std::string body;          // read only for 2xx
  std::string content_type;  // the answer's Content-Type, when it names one
  // The client's description of a failure: before any answer (status unset), or while
  // reading a 2xx body.
  std::optional<std::string> failure;
  // That failure was a time-out: the connect time-out, the low-speed abort or the cap on the
  // whole transfer (told by the client's result, never by its wording).
  bool timed_out = false;
};

// Where a streamed download goes: `accept`, when set, once a 2xx answer's headers are in (with
// its status, the length it names or -1, and its Content-Type); false leaves the body unread and
// the answer counts as received, as a non-2xx one does. Then `on_start` (with the length, 0 when
// none is named), then `on_chunk` for each piece of the body as it arrives; `on_chunk` returning
// false ends the transfer (reported as a failure).
struct StreamSink {
  std::function<void(uint64_t content_length)> on_start;
  std::function<bool(std::string_view chunk)> on_chunk;
  std::function<bool(long status, int64_t content_length, std::string_view content_type)> accept;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Headers are "Name: value" lines. The body of a non-2xx answer is not read.
  Response get(const std::string& url, const std::vector<std::string>& headers, const StallLimits& limits);

  // As get, but a 2xx body goes to `sink` piece by piece instead of into Response::body.
  // With `max_redirects` above 0, redirects are followed up to that many (http and https only);
  // one more is a failure. At 0 a redirect is the final answer.
  Response get_stream(const std::string& url, const std::vector<std::string>& headers, const StallLimits& limits,
                      const StreamSink& sink, long max_redirects = 0);

  // The status of any answer (its body is not read); the error is the client's text when
  // no answer came (connection, TLS, time-out).
  Result<long> post_json(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);
  Result<long> head(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Shared;
  Shared* shared_;
};

// "404 Not Found": the number and its standard reason phrase ("<unknown status code>" when it has none).
std::string status_text(long status);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Every byte outside [A-Za-z0-9_~-] as %XX, for one path segment.
std::string encode_path_segment(std::string_view text);

}  // namespace cantrela::http
