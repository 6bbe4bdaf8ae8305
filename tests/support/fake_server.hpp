// A scriptable HTTP/1.1 server on 127.0.0.1 that stands in for the outside
// services in tests. Every connection gets one answer and is then closed.
//
//   cantrela::testing::FakeServer server;
//   server.on("GET", "/public/chorels", Reply::json(R"([{"id":1}])"));
//   server.on("POST", "/webhook/telemetry", std::vector<Reply>{{.status = 503}, {.status = 200}});
//   server.on("HEAD", "/", Reply{.never_answer = true});
//   server.on_prefix("GET", "/audio/", Reply::from_file(path));   // byte ranges
//   ... point the code under test at server.url() ...
//   ASSERT_TRUE(server.wait_for_requests(1, 2s));
//   auto sent = server.requests("POST", "/webhook/telemetry");
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cantrela::testing {

struct Header {
  std::string name{};
  std::string value{};
  bool operator==(const Header&) const = default;
};

struct Request {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // target up to '?'
  std::string query;   // after '?', without it
  std::vector<Header> headers;
  std::string body;  // chunked bodies arrive decoded
  std::chrono::steady_clock::time_point received_at;

  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body{};
  std::vector<Header> headers{};             // Content-Length and Connection are added unless given
  std::chrono::milliseconds delay{0};        // wait before answering
  bool never_answer = false;                 // keep the connection open, answer nothing
  bool close_without_answer = false;         // read the request, then close
  std::size_t bytes_per_second = 0;          // send the body slowly; 0 = at once
  std::optional<std::size_t> stall_after{};  // send this many body bytes, then hold
  bool ranges = false;                       // honour Range on `body`
  std::optional<std::string> file{};         // serve this file's bytes, with Range

  static Reply json(std::string json_text, int status = 200);
  static Reply bytes(std::string data);  // in-memory bytes with Range support
  static Reply from_file(std::string path);
};

// Computes the reply from the request (instead of a fixed list of replies).
using Handler = std::function<Reply(const Request&)>;

struct Route {
  std::string method = "GET";    // "*" matches any method
  std::string path{};            // matched against the path, or the whole target if it has '?'
  bool prefix = false;           // path is a prefix; the longest prefix wins, exact routes first
  std::vector<Reply> replies{};  // answered in turn; the last one repeats
  Handler handler{};             // used instead of replies when set
  bool record = true;            // false: requests on this route are not recorded
};

class FakeServer {
 public:
  // Listens on 127.0.0.1:port (0 = any free port). Throws std::system_error.
  explicit FakeServer(std::uint16_t port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>"

  // A route with the same method, path and kind replaces the earlier one.
  void add(Route route);
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, std::vector<Reply> replies);
  void on_prefix(std::string method, std::string prefix, Reply reply);
  void on_call(std::string method, std::string path, Handler handler);

  std::vector<Request> requests() const;
  // Requests with that method ("*" = any) and path (without the query).
  std::vector<Request> requests(std::string_view method, std::string_view path) const;
  // Waits until at least n requests were recorded; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();
  void reset();  // forgets routes and requests

  // When the server was made; recorded requests carry their own time.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }

  static std::string_view reason_phrase(int status);

 private:
  struct Connection;
  struct Selected {
    std::optional<Reply> reply;
    Handler handler;
    bool record = true;
  };

  void accept_loop();
  void serve(Connection& c);
  Selected select(const Request& request);
  void answer(Connection& c, const Request& request, Reply reply);
  bool wait_or_stop(int fd, std::chrono::milliseconds timeout, bool watch_peer);
  void reap_finished();

  std::chrono::steady_clock::time_point started_at_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, readable once stopping
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<Route> routes_;
  std::vector<std::size_t> next_reply_;  // per route
  std::vector<Request> requests_;

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

// Adds the JSON control routes under /__control/ (see fake_server_main.cpp).
void install_control_api(FakeServer& server);

}  // namespace cantrela::testing
