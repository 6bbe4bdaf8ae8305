#pragma once
// A small libcurl client for the webhooks and the connectivity check: one request, made once,
// with a time-out per request. Each owning module keeps one process-wide client, so the
// requests of a module reuse its connections.
#include <chrono>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace cantrela::http {

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The status of any answer; the error is the client's text when no answer came (connection,
  // TLS, time-out). The response body is dropped unread.
  Result<long> post_json(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);
  Result<long> head(const std::string& url, std::chrono::milliseconds timeout);

 private:
  struct Shared;  // the connections and DNS cache shared by the client's requests
  Shared* shared_;
};

// "404 Not Found": the number and its standard reason phrase ("<unknown status code>" when it has none).
std::string status_text(long status);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace cantrela::http
