/*
 * Serves prepared or computed HTTP/1.1 answers on the loopback interface and records the requests
 * that arrive. One thread accepts; each connection gets a thread of its own, which reads one
 * request, picks a route, records the request and writes one answer, delayed, slowed or stalled if
 * the reply says so. Routes, their reply counters and the recorded requests share mutex_, while
 * the list of connections has its own lock. Waits for a client or a time-out also poll an event
 * descriptor, through which the destructor ends them.
 */
#include "fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace cantrela::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 1 << 20;
constexpr std::size_t kMaxBody = 256u << 20;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be a number: "12a", "-5", "0x10" and values too large for size_t
// give nothing.
std::optional<std::size_t> parse_size(std::string_view s, int base = 10) {
  s = trim(s);
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

bool has_header(const std::vector<Header>& hs, std::string_view name) {
  return std::any_of(hs.begin(), hs.end(), [&](const Header& h) { return iequals(h.name, name); });
}

// send() may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a client that
// has gone into a false result; without it SIGPIPE could end the test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ByteRange {
  std::size_t first;
  std::size_t last;  // inclusive
};

enum class RangeKind { none, satisfiable, unsatisfiable };

// One "bytes=" range. Several ranges or a malformed header are ignored
// (answered with the whole body), as HTTP allows.
RangeKind parse_range(const std::optional<std::string>& header, std::size_t size, ByteRange& out) {
  if (!header) return RangeKind::none;
  std::string_view v = trim(*header);
  if (v.substr(0, 6) != "bytes=") return RangeKind::none;
  v.remove_prefix(6);
  if (v.find(',') != std::string_view::npos) return RangeKind::none;
  auto dash = v.find('-');
  if (dash == std::string_view::npos) return RangeKind::none;
  std::string_view a = trim(v.substr(0, dash)), b = trim(v.substr(dash + 1));
  if (a.empty()) {  // suffix: the last N bytes
    auto n = parse_size(b);
    if (!n) return RangeKind::none;
    if (*n == 0 || size == 0) return RangeKind::unsatisfiable;
    // "bytes=-3" of 10 bytes gives 7 to 9. The minimum keeps the subtraction from wrapping:
    // "bytes=-500" of 200 bytes gives 0 to 199.
    out = {size - std::min(*n, size), size - 1};
    return RangeKind::satisfiable;
  }
  auto first = parse_size(a);
  if (!first) return RangeKind::none;
  std::optional<std::size_t> last;
  if (!b.empty()) {
    last = parse_size(b);
    // A backward range such as "bytes=5-2" counts as malformed and is ignored, while a start past
    // the end is a proper request that cannot be met.
    if (!last || *last < *first) return RangeKind::none;
  }
  // Also catches the empty body, so size - 1 below cannot wrap. With 10 bytes, "bytes=10-" ends
  // here and "bytes=4-99" becomes 4 to 9.
  if (*first >= size) return RangeKind::unsatisfiable;
  out = {*first, std::min(last.value_or(size - 1), size - 1)};
  return RangeKind::satisfiable;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

Reply Reply::json(std::string json_text, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(json_text);
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

Reply Reply::bytes(std::string data) {
  Reply r;
  r.body = std::move(data);
  r.ranges = true;
  return r;
}

// The file is read at each answer and not now, so a test may write or change it after adding the
// route.
Reply Reply::from_file(std::string path) {
  Reply r;
  r.file = std::move(path);
  return r;
}

std::string_view FakeServer::reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return "Unknown";
  }
}

// Held through a unique_ptr, so the reference its thread uses stays valid when the list changes.
// The thread only shuts the socket down; closing it is left to whoever joins the thread, so the
// descriptor number cannot be reused while the thread still works with it.
struct FakeServer::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

FakeServer::FakeServer(std::uint16_t port) : started_at_(Clock::now()) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listen_fd_, 128) < 0) {
    int e = errno;
    ::close(listen_fd_);
    throw std::system_error(e, std::generic_category(), "bind 127.0.0.1:" + std::to_string(port));
  }
  // Port 0 lets the system choose a free port; the one it chose is read back for url().
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    int e = errno;
    ::close(listen_fd_);
    throw std::system_error(e, std::generic_category(), "eventfd");
  }
  // Started last, as the thread uses both descriptors at once. Clients can already connect, since
  // the socket is listening.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeServer::~FakeServer() {
  std::uint64_t one = 1;
  // Nothing reads this counter back, so it stays readable and wakes every thread that polls it,
  // now or later.
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  // The acceptor goes first, so that no connection is added behind the loops below. The connection
  // threads do not take connections_mutex_, so joining them under it cannot deadlock.
  acceptor_.join();
  std::lock_guard lock(connections_mutex_);
  // Wakes threads blocked in send() to a client that does not read.
  for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  for (auto& c : connections_) {
    c->thread.join();
    ::close(c->fd);
  }
  connections_.clear();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string FakeServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServer::add(Route route) {
  // select() takes replies.size() - 1 as the last index, so a route without a handler needs at
  // least one reply; here it gets a default one.
  if (route.replies.empty() && !route.handler) route.replies.emplace_back();
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    Route& r = routes_[i];
    if (r.method == route.method && r.path == route.path && r.prefix == route.prefix) {
      r = std::move(route);
      // next_reply_ runs parallel to routes_ by index; a replaced route starts its replies again
      // from the first.
      next_reply_[i] = 0;
      return;
    }
  }
  routes_.push_back(std::move(route));
  next_reply_.push_back(0);
}

void FakeServer::on(std::string method, std::string path, Reply reply) {
  add({.method = std::move(method), .path = std::move(path), .replies = {std::move(reply)}});
}

void FakeServer::on(std::string method, std::string path, std::vector<Reply> replies) {
  add({.method = std::move(method), .path = std::move(path), .replies = std::move(replies)});
}

void FakeServer::on_prefix(std::string method, std::string prefix, Reply reply) {
  add({.method = std::move(method), .path = std::move(prefix), .prefix = true, .replies = {std::move(reply)}});
}

void FakeServer::on_call(std::string method, std::string path, Handler handler) {
  add({.method = std::move(method), .path = std::move(path), .handler = std::move(handler)});
}

std::vector<Request> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Request> FakeServer::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& r : requests_)
    if ((method == "*" || r.method == method) && r.path == path) out.push_back(r);
  return out;
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts what has been recorded since the last clearing, not since this call: with two requests
  // already there, 3 waits for one more. False when the time runs out.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// An answer under way is not affected: select() has handed it a copy of the reply or handler.
void FakeServer::reset() {
  std::lock_guard lock(mutex_);
  routes_.clear();
  next_reply_.clear();
  requests_.clear();
}

void FakeServer::reap_finished() {
  std::lock_guard lock(connections_mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      ::close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void FakeServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    reap_finished();
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    Connection& ref = *c;
    std::lock_guard lock(connections_mutex_);
    connections_.push_back(std::move(c));
    ref.thread = std::thread([this, &ref] {
      serve(ref);
      // The peer sees the end of the answer; the descriptor is closed when reaped.
      ::shutdown(ref.fd, SHUT_WR);
      // Set last, because from here on reap_finished() may join the thread and destroy the
      // Connection.
      ref.done = true;
    });
  }
}

// Waits for the time-out (negative: forever). True when the wait was cut short
// because the server is stopping or, with watch_peer, the peer went away.
bool FakeServer::wait_or_stop(int fd, std::chrono::milliseconds timeout, bool watch_peer) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int ms = -1;
    if (timeout.count() >= 0) {
      // Rounded up: 0.3 ms left becomes 1, where rounding down would give 0 and end the wait
      // early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ms = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    int n = ::poll(fds, watch_peer ? 2 : 1, ms);
    if (n < 0 && errno != EINTR) return true;
    if (n <= 0) continue;
    if (fds[0].revents) return true;
    if (watch_peer && fds[1].revents) {
      // What the peer sends meanwhile is read and dropped, or poll() would report it again at
      // once. Zero or an error means that it has gone.
      char buf[4096];
      if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
  }
}

namespace {

// Reads from a client, giving up when the server stops.
class Reader {
 public:
  Reader(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

  bool fill() {
    for (;;) {
      pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[0].revents) return false;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

  std::optional<std::string> line(std::size_t max) {
    for (;;) {
      auto pos = data_.find("\r\n");
      if (pos != std::string::npos) {
        // What follows the line stays in data_, so body bytes that arrived together with the head
        // are there for exactly().
        std::string out = data_.substr(0, pos);
        data_.erase(0, pos + 2);
        return out;
      }
      if (data_.size() > max || !fill()) return std::nullopt;
    }
  }

  std::optional<std::string> exactly(std::size_t n) {
    while (data_.size() < n)
      if (!fill()) return std::nullopt;
    std::string out = data_.substr(0, n);
    data_.erase(0, n);
    return out;
  }

 private:
  int fd_;
  int stop_fd_;
  std::string data_;
};

}  // namespace

// One request and one answer per connection. A request that is cut short, too large or has an
// unusable length ends here with neither a reply nor a record, so a test sees it only as a closed
// connection.
void FakeServer::serve(Connection& c) {
  Reader in(c.fd, stop_fd_);
  Request req;
  auto first = in.line(kMaxHead);
  if (!first) return;
  {
    std::istringstream ls(*first);
    std::string version;
    ls >> req.method >> req.target >> version;
    if (req.method.empty() || req.target.empty()) return;
  }
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  for (;;) {
    auto l = in.line(kMaxHead);
    if (!l) return;
    if (l->empty()) break;
    auto colon = l->find(':');
    if (colon == std::string::npos) continue;
    req.headers.push_back({std::string(trim(std::string_view(*l).substr(0, colon))),
                           std::string(trim(std::string_view(*l).substr(colon + 1)))});
  }
  // A client that sent Expect may hold the body back until it gets this line, so it goes out
  // before the body is read.
  if (auto e = req.header("Expect"); e && iequals(*e, "100-continue"))
    if (!send_all(c.fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
  // Chunked wins over a Content-Length sent with it, as HTTP prescribes.
  if (auto te = req.header("Transfer-Encoding"); te && lower(*te).find("chunked") != std::string::npos) {
    for (;;) {
      auto size_line = in.line(kMaxHead);
      if (!size_line) return;
      // The size is hexadecimal and may carry an extension after the semicolon: "1a;x=1" means 26
      // bytes.
      auto size = parse_size(std::string_view(*size_line).substr(0, size_line->find(';')), 16);
      if (!size || req.body.size() + *size > kMaxBody) return;
      if (*size == 0) {
        while (auto trailer = in.line(kMaxHead))
          if (trailer->empty()) break;
        break;
      }
      // Two more for the CR LF that closes a chunk; they are taken from the buffer but not added
      // to the body.
      auto chunk = in.exactly(*size + 2);
      if (!chunk) return;
      req.body.append(*chunk, 0, *size);
    }
  } else if (auto cl = req.header("Content-Length")) {
    auto n = parse_size(*cl);
    if (!n || *n > kMaxBody) return;
    auto body = in.exactly(*n);
    if (!body) return;
    req.body = std::move(*body);
  }
  req.received_at = Clock::now();

  Selected sel = select(req);
  // Recorded before the reply is produced, so wait_for_requests() wakes even for a reply that is
  // delayed or withheld.
  if (sel.record) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
    recorded_.notify_all();
  }
  // The handler runs outside mutex_, so it may itself call requests() or add routes.
  Reply reply = sel.handler ? sel.handler(req) : std::move(*sel.reply);
  answer(c, req, std::move(reply));
}

// The highest score wins. An exact path scores 2^40 and so beats the prefixes; among those the
// longer wins, since its length is shifted past the two bits of the method score: "/api/" with "*"
// gives 5 * 4 + 1 = 21, "/api/v1/" with the method itself 8 * 4 + 2 = 34.
FakeServer::Selected FakeServer::select(const Request& req) {
  std::lock_guard lock(mutex_);
  std::optional<std::size_t> best;
  long long best_score = -1;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const Route& r = routes_[i];
    // A HEAD request falls back to the GET route of the same path.
    const int method_score = r.method == req.method                        ? 2
                             : r.method == "*"                             ? 1
                             : (req.method == "HEAD" && r.method == "GET") ? 1
                                                                           : 0;
    if (method_score == 0) continue;
    long long score;
    if (!r.prefix) {
      // A route with '?' in its path must match the query too; without one, the query is ignored.
      const std::string& subject = r.path.find('?') != std::string::npos ? req.target : req.path;
      if (subject != r.path) continue;
      score = 1LL << 40;
    } else {
      if (req.target.compare(0, r.path.size(), r.path) != 0) continue;
      score = static_cast<long long>(r.path.size()) << 2;
    }
    score += method_score;
    // Equal scores go to the later route.
    if (score >= best_score) {
      best_score = score;
      best = i;
    }
  }
  if (!best) {
    Reply r;
    r.status = 404;
    r.body = "no route for " + req.method + " " + req.target + "\n";
    r.headers.push_back({"Content-Type", "text/plain"});
    // Recorded as well, so a test can find requests it had no route for.
    return {std::move(r), nullptr, true};
  }
  Route& r = routes_[*best];
  if (r.handler) return {std::nullopt, r.handler, r.record};
  std::size_t& next = next_reply_[*best];
  // With two replies the counter goes 0, 1, 2 and stays there, giving the first, the second and
  // then the second again. Copied, as the route keeps its list.
  Reply reply = r.replies[std::min(next, r.replies.size() - 1)];
  if (next < r.replies.size()) ++next;
  return {std::move(reply), nullptr, r.record};
}

void FakeServer::answer(Connection& c, const Request& req, Reply reply) {
  // The delay comes before the other choices, so it also postpones a close without an answer. The
  // client's leaving is not watched for here.
  if (reply.delay.count() > 0 && wait_or_stop(c.fd, reply.delay, false)) return;
  if (reply.close_without_answer) return;
  if (reply.never_answer) {
    wait_or_stop(c.fd, std::chrono::milliseconds(-1), true);
    return;
  }

  int status = reply.status;
  std::string body = std::move(reply.body);
  std::vector<Header> headers = std::move(reply.headers);
  if (reply.file) {
    auto data = read_file(*reply.file);
    if (data) {
      body = std::move(*data);
    } else {
      status = 404;
      body = "no such file: " + *reply.file + "\n";
    }
  }
  // The 404 for a missing file and replies with a status other than 200 skip this, so Range is
  // ignored for them.
  if ((reply.file || reply.ranges) && status == 200 && (req.method == "GET" || req.method == "HEAD")) {
    if (!has_header(headers, "Accept-Ranges")) headers.push_back({"Accept-Ranges", "bytes"});
    ByteRange range{};
    switch (parse_range(req.header("Range"), body.size(), range)) {
      case RangeKind::none: break;
      case RangeKind::satisfiable:
        status = 206;
        // Written before the body is cut, because it names the full size, as in "bytes 4-9/10".
        headers.push_back({"Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                "/" + std::to_string(body.size())});
        body = body.substr(range.first, range.last - range.first + 1);
        break;
      case RangeKind::unsatisfiable:
        status = 416;
        headers.push_back({"Content-Range", "bytes */" + std::to_string(body.size())});
        body.clear();
        break;
    }
  }

  const bool no_body_status = status == 204 || status == 304 || (status >= 100 && status < 200);
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  for (const auto& h : headers) head += h.name + ": " + h.value + "\r\n";
  // Worked out before a HEAD body is cleared, so HEAD tells the length GET would send. A length
  // set by the reply itself stands, whether it fits the body or not.
  if (!no_body_status && !has_header(headers, "Content-Length") && !has_header(headers, "Transfer-Encoding"))
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!has_header(headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";
  if (req.method == "HEAD" || no_body_status) body.clear();

  std::string_view rest = body;
  // The head is built from the full length: with 10 bytes and stall_after 3, the client gets
  // Content-Length 10, three bytes and then silence until it leaves or the server stops.
  const bool stalls = reply.stall_after && *reply.stall_after < rest.size();
  if (stalls) rest = rest.substr(0, *reply.stall_after);
  if (reply.bytes_per_second == 0) {
    if (!send_all(c.fd, head) || !send_all(c.fd, rest)) return;
  } else {
    if (!send_all(c.fd, head)) return;
    // Small chunks at a steady pace; at most ten a second.
    const std::size_t chunk = std::max<std::size_t>(1, reply.bytes_per_second / 10);
    // 1000 bytes a second give chunks of 100 every 100 ms; 5 a second give one byte every 200 ms.
    const auto gap = std::chrono::milliseconds(1000 * chunk / reply.bytes_per_second);
    while (!rest.empty()) {
      std::size_t n = std::min(chunk, rest.size());
      if (!send_all(c.fd, rest.substr(0, n))) return;
      rest.remove_prefix(n);
      if (!rest.empty() && wait_or_stop(c.fd, gap, false)) return;
    }
  }
  if (stalls) wait_or_stop(c.fd, std::chrono::milliseconds(-1), true);
}

}  // namespace cantrela::testing
