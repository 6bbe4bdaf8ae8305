#pragma once
// A GET over the catalogue's one shared libcurl client (connections are reused between
// requests and threads), with a connect time-out and a low-speed abort but no total cap.
#include <optional>
#include <string>
#include <vector>

namespace cantrela::api {

struct HttpLimits {
  long connect_timeout_s = 15;
  long low_speed_bytes = 1;  // slower than this ...
  long low_speed_time_s = 60;  // ... for this long aborts the transfer
};

// The limits every later request uses (tests shorten them).
void set_http_limits(const HttpLimits& limits);
HttpLimits http_limits();

struct HttpResponse {
  // Set once the status line and headers have arrived; unset when no response came.
  std::optional<long> status;
  std::string body;  // read only for 2xx
  // The client's description of a failure: before any response (status unset), or while
  // reading a 2xx body.
  std::optional<std::string> failure;
};

// Headers are "Name: value" lines. The body of a non-2xx answer is not read.
HttpResponse http_get(const std::string& url, const std::vector<std::string>& headers);

// Every byte outside [A-Za-z0-9_~-] as %XX, for one path segment.
std::string encode_path_segment(const std::string& text);

}  // namespace cantrela::api
