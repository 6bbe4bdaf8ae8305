/*
 * Exercises the scriptable HTTP server and its JSON control routes over real loopback sockets.
 * Most tests script a route, send a request with fetch, and compare the parsed Response, and often
 * the recorded requests, with what was scripted. Tests about timing, closing or partial answers
 * drive a Client directly, because they must see when bytes arrive and whether the peer closed.
 * fetch reads until the server closes the connection, so it depends on the rule of one answer per
 * connection. Each test makes its own server, so routes and recordings don't leak between tests.
 */
#include "fake_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cantrela::testing::FakeServer;
using cantrela::testing::Header;
using cantrela::testing::Reply;
using cantrela::testing::Route;
using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so a lower-bound check passes only once that much time has
// really gone by.
long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A raw client connection: the tests see exactly the bytes on the wire.
class Client {
 public:
  // A failed connect throws, because gtest's ASSERT macros return from the enclosing function and
  // can't be used in a constructor.
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~Client() { ::close(fd_); }

  // MSG_NOSIGNAL makes a send to a closed peer fail here instead of killing the test process with
  // SIGPIPE. A failed ASSERT leaves only this helper; the calling test runs on.
  void send(const std::string& data) {
    ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), (ssize_t)data.size());
  }

  // Reads until the peer closes or the time-out passes; `closed` tells which.
  std::string read(std::chrono::milliseconds timeout, bool* closed = nullptr, std::size_t max = SIZE_MAX) {
    std::string out;
    // The deadline is fixed once, so a peer that trickles bytes can't stretch the time-out.
    auto deadline = Clock::now() + timeout;
    if (closed) *closed = false;
    while (out.size() < max) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // Both a time-out and a poll error end the read with `closed` still false.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[65536];
      // Never takes more than `max` bytes in all; whatever else has arrived stays in the socket
      // for the next read.
      ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, max - out.size()), 0);
      // 0 is an orderly close and a negative result an error such as a reset; both count as
      // closed. A read that stops at `max` doesn't look further, so it leaves `closed` false.
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// A status of 0 means that no complete head was received.
struct Response {
  std::string status_line;
  int status = 0;
  std::vector<Header> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const {
    for (const auto& h : headers)
      if (strcasecmp(h.name.c_str(), name.c_str()) == 0) return h.value;
    return std::nullopt;
  }
};

// Splits a raw answer at the first blank line. Without one it returns an empty Response, so a
// dropped or timed-out answer fails the caller's comparisons instead of throwing.
Response parse(const std::string& raw) {
  Response r;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  std::size_t pos = head.find("\r\n");
  r.status_line = head.substr(0, pos);
  // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
  r.status = std::stoi(r.status_line.substr(9, 3));
  // pos stays on the line break before the next header. For "HTTP/1.1 200 OK\r\nX-Api: 1" it is
  // 15, the header starts at 17, and since no further break is found the line runs to the end and
  // the loop stops.
  while (pos != std::string::npos) {
    std::size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto colon = line.find(": ");
    if (colon != std::string::npos) r.headers.push_back({line.substr(0, colon), line.substr(colon + 2)});
    pos = next;
  }
  return r;
}

// Content-Length is added only for a non-empty body, so a caller that passes a body must not give
// that header as well.
std::string request_text(const std::string& method, const std::string& target, const std::vector<Header>& headers = {},
                         const std::string& body = {}) {
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) out += h.name + ": " + h.value + "\r\n";
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

// Opens a new connection for each request. The five seconds only bound a hanging server; normally
// the read ends as soon as the server closes.
Response fetch(const FakeServer& s, const std::string& method, const std::string& target,
               const std::vector<Header>& headers = {}, const std::string& body = {}) {
  Client c(s.port());
  c.send(request_text(method, target, headers, body));
  return parse(c.read(5s));
}

TEST(FakeServer, StatusLineCarriesTheStandardReasonPhrase) {
  const std::vector<std::pair<int, std::string>> table = {
      {200, "OK"},
      {201, "Created"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {409, "Conflict"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  FakeServer s;
  for (const auto& [status, reason] : table) {
    const std::string path = "/status/" + std::to_string(status);
    s.on("GET", path, Reply{.status = status, .body = "body " + reason});
    Response r = fetch(s, "GET", path);
    EXPECT_EQ(r.status_line, "HTTP/1.1 " + std::to_string(status) + " " + reason);
    EXPECT_EQ(r.body, "body " + reason);
    // Comparing the optional itself makes a missing header a plain failure. For 503 the body is
    // "body Service Unavailable", so the header must say 24.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  }
}

TEST(FakeServer, SendsTheGivenHeadersAndKeepsAGivenContentLength) {
  FakeServer s;
  // A Content-Length longer than the body makes a truncated answer.
  s.on("GET", "/short", Reply{.body = "abc", .headers = {{"Content-Length", "10"}, {"X-Api", "1"}}});
  Client c(s.port());
  c.send(request_text("GET", "/short"));
  bool closed = false;
  Response r = parse(c.read(5s, &closed));
  // The server has to close after three of the ten promised bytes; a time-out would give the same
  // body but leave `closed` false.
  EXPECT_TRUE(closed);
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.header("X-Api"), "1");
  EXPECT_EQ(r.body, "abc");
}

TEST(FakeServer, UnknownRouteIsNotFoundAndStillRecorded) {
  FakeServer s;
  Response r = fetch(s, "POST", "/nowhere?x=1", {}, "payload");
  EXPECT_EQ(r.status_line, "HTTP/1.1 404 Not Found");
  // No wait is needed: the answer has already come, and requests are recorded before they are
  // answered.
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/nowhere?x=1");
  EXPECT_EQ(reqs[0].body, "payload");
}

TEST(FakeServer, HeadGetsTheHeadersOfGetWithoutBody) {
  FakeServer s;
  // Only GET is scripted, so the HEAD request below has to fall back to this route. Its
  // Content-Length is still 11, the size of the body that is left out.
  s.on("GET", "/page", Reply{.body = "hello world"});
  Client c(s.port());
  c.send(request_text("HEAD", "/page"));
  Response r = parse(c.read(5s));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "11");
  EXPECT_EQ(r.body, "");
}

TEST(FakeServer, RepliesComeInTurnAndTheLastOneRepeats) {
  FakeServer s;
  // Spelling out std::vector<Reply> selects the overload of on that takes a list.
  s.on("POST", "/webhook/telemetry", std::vector<Reply>{{.status = 503}, {.status = 500}, {.status = 200}});
  std::vector<int> seen;
  // The requests run one after another, so the order of the replies is fixed; the fourth goes past
  // the list and gets the last reply again.
  for (int i = 0; i < 4; ++i) seen.push_back(fetch(s, "POST", "/webhook/telemetry", {}, "{}").status);
  EXPECT_EQ(seen, (std::vector<int>{503, 500, 200, 200}));
}

TEST(FakeServer, PicksTheClosestMatchingRoute) {
  FakeServer s;
  s.on_prefix("*", "/", Reply{.body = "any"});
  s.on_prefix("GET", "/public/", Reply{.body = "public"});
  s.on_prefix("GET", "/public/setlists/", Reply{.body = "setlists"});
  s.on("GET", "/public/chorels", Reply{.body = "chorels"});
  s.on("GET", "/public/chorels?since=5", Reply{.body = "since 5"});
  s.on("*", "/anything", Reply{.body = "any method"});
  s.on("GET", "/replaced", Reply{.body = "old"});
  s.on("GET", "/replaced", Reply{.body = "new"});
  // since=5 matches the route whose path includes the query, while since=1 falls back to the one
  // without. /public/setlists/abc fits three prefixes, and the longest wins. POST /public/other
  // can't use the GET prefix and ends at "*" with "/".
  const std::vector<std::tuple<std::string, std::string, std::string>> table = {
      {"GET", "/public/chorels", "chorels"},
      {"GET", "/public/chorels?since=1", "chorels"},
      {"GET", "/public/chorels?since=5", "since 5"},
      {"GET", "/public/setlists/abc", "setlists"},
      {"GET", "/public/other", "public"},
      {"POST", "/public/other", "any"},
      {"DELETE", "/anything", "any method"},
      {"GET", "/replaced", "new"},
  };
  for (const auto& [method, target, body] : table)
    EXPECT_EQ(fetch(s, method, target).body, body) << method << " " << target;
}

TEST(FakeServer, RecordsMethodTargetHeadersAndBody) {
  FakeServer s;
  s.on("POST", "/webhook/feedback", Reply{.status = 204});
  Response r = fetch(s, "POST", "/webhook/feedback?lang=pt",
                     {{"X-Api-Key", "k123"}, {"Content-Type", "application/json"}}, R"({"texto":"olá"})");
  EXPECT_EQ(r.status_line, "HTTP/1.1 204 No Content");
  // HTTP allows no Content-Length on a 204 answer, so the server must not add one here.
  EXPECT_FALSE(r.header("Content-Length"));
  // The lookup goes by the path alone, although the request was sent with a query.
  auto reqs = s.requests("POST", "/webhook/feedback");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/webhook/feedback?lang=pt");
  EXPECT_EQ(reqs[0].query, "lang=pt");
  EXPECT_EQ(reqs[0].header("x-api-key"), "k123");
  EXPECT_EQ(reqs[0].header("X-API-KEY"), "k123");
  // The "á" takes two bytes in UTF-8, so this body has 15 characters but 16 bytes; a length
  // counted in characters would cut off the end.
  EXPECT_EQ(reqs[0].body, R"({"texto":"olá"})");
  EXPECT_TRUE(s.requests("GET", "/webhook/feedback").empty());
}

TEST(FakeServer, DecodesChunkedBodiesAndAnswersExpectContinue) {
  FakeServer s;
  s.on("POST", "/upload", Reply{.body = "ok"});
  Client c(s.port());
  // Only the head is sent at first: with Expect: 100-continue the client holds the body back until
  // the server agrees.
  c.send("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n");
  // The interim answer is 25 bytes long. The limit ends the read as soon as they are in; the
  // connection stays open, so an unlimited read would wait out the full two seconds.
  EXPECT_EQ(c.read(2s, nullptr, 25), "HTTP/1.1 100 Continue\r\n\r\n");
  // Chunks of 5 and 7 bytes, the second with an extension that must be ignored, then the empty
  // chunk that ends the body: 12 bytes once joined.
  c.send("5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n");
  EXPECT_EQ(parse(c.read(5s)).body, "ok");
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0].body, "hello, world");
}

TEST(FakeServer, DelaysTheAnswerButRecordsTheRequestAtOnce) {
  FakeServer s;
  s.on("GET", "/slow", Reply{.body = "late", .delay = 400ms});
  auto t0 = Clock::now();
  // Declared after the server, so if the ASSERT below returns early, the future's destructor waits
  // for the request thread before the server is destroyed.
  auto answer = std::async(std::launch::async, [&] { return fetch(s, "GET", "/slow"); });
  // 300 ms is less than the scripted delay of 400 ms, so success means the request was recorded
  // before its answer was due.
  ASSERT_TRUE(s.wait_for_requests(1, 300ms));
  EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(answer.get().body, "late");
  EXPECT_GE(ms_since(t0), 400);
}

TEST(FakeServer, AnswersConcurrentRequestsInParallel) {
  FakeServer s;
  s.on("GET", "/slow", Reply{.delay = 500ms});
  auto t0 = Clock::now();
  std::vector<std::future<Response>> answers;
  for (int i = 0; i < 6; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return fetch(s, "GET", "/slow"); }));
  for (auto& a : answers) EXPECT_EQ(a.get().status, 200);
  // One after another, six answers of 500 ms would take at least 3000 ms; the limit rules that out
  // and still leaves room for a slow machine.
  EXPECT_LT(ms_since(t0), 2500);
}

TEST(FakeServer, CanCloseTheConnectionWithoutAnswering) {
  FakeServer s;
  s.on("GET", "/drop", Reply{.close_without_answer = true});
  Client c(s.port());
  c.send(request_text("GET", "/drop"));
  bool closed = false;
  // An empty result alone could also be a time-out; `closed` tells the two apart.
  EXPECT_EQ(c.read(5s, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_EQ(s.requests().size(), 1u);
}

TEST(FakeServer, CanNeverAnswerAndStillStopsPromptly) {
  // Held by pointer so that the test can destroy the server while the client is still connected.
  auto s = std::make_unique<FakeServer>();
  s->on("HEAD", "/ping", Reply{.never_answer = true});
  Client c(s->port());
  c.send(request_text("HEAD", "/ping"));
  bool closed = false;
  EXPECT_EQ(c.read(500ms, &closed), "");
  EXPECT_FALSE(closed);
  auto t0 = Clock::now();
  // This is unique_ptr's reset, which destroys the server, not FakeServer::reset, which only
  // forgets routes and requests. The destructor must end the held connection instead of waiting
  // for it.
  s.reset();
  EXPECT_LT(ms_since(t0), 1000);
  EXPECT_EQ(c.read(2s, &closed), "");
  EXPECT_TRUE(closed);
}

TEST(FakeServer, StreamsTheBodyAtTheGivenRate) {
  FakeServer s;
  const std::string body(50, 'x');
  s.on("GET", "/audio.mp3", Reply{.body = body, .bytes_per_second = 100});
  Client c(s.port());
  auto t0 = Clock::now();
  c.send(request_text("GET", "/audio.mp3"));
  // The head and the first byte, however long a busy machine takes to send them; the rest
  // comes a chunk at a time.
  std::string first;
  // Reads byte by byte until one byte follows the blank line. When the size equals the end of the
  // head, no body byte has come yet and the loop goes on; an empty read means a close or a
  // time-out and ends it.
  while (first.find("\r\n\r\n") == std::string::npos || first.size() == first.find("\r\n\r\n") + 4) {
    std::string more = c.read(5s, nullptr, 1);
    if (more.empty()) break;
    first += more;
  }
  Response early = parse(first);
  EXPECT_EQ(early.status, 200);
  EXPECT_EQ(early.header("Content-Length"), "50");
  EXPECT_EQ(early.body.size(), 1u);
  std::string rest = c.read(5s);
  EXPECT_EQ(early.body + rest, body);
  // Five chunks have four gaps between them, so about 400 ms; the limit of 380 leaves a little
  // slack.
  EXPECT_GE(ms_since(t0), 380);  // five chunks of ten bytes, 100 ms apart
}

TEST(FakeServer, CanStallAfterSomeBytes) {
  FakeServer s;
  s.on("GET", "/big", Reply{.body = std::string(1000, 'y'), .stall_after = 100});
  Client c(s.port());
  c.send(request_text("GET", "/big"));
  bool closed = false;
  // The first hundred bytes, however long a busy machine takes; then nothing more comes.
  std::string got;
  // parse gives an empty body until the head is complete, so the count covers body bytes only.
  while (!closed && parse(got).body.size() < 100) {
    std::string more = c.read(5s, &closed, 1);
    if (more.empty()) break;
    got += more;
  }
  // Listens a little longer: a 101st byte would break the body comparison below, and a close would
  // show in `closed`.
  if (!closed) got += c.read(300ms, &closed);
  Response r = parse(got);
  // The head still announces the full 1000 bytes, so the client sees an answer that has stalled,
  // not a short one.
  EXPECT_EQ(r.header("Content-Length"), "1000");
  EXPECT_EQ(r.body, std::string(100, 'y'));
  EXPECT_FALSE(closed);
}

// Without a value, `range` means that no Range header is sent, and `content_range` that the answer
// must not have that header.
struct RangeCase {
  std::optional<std::string> range;
  int status;
  std::string body;
  std::optional<std::string> content_range;
};

TEST(FakeServer, ServesByteRanges) {
  // Both ends of a range are inclusive. For ten bytes, "-2" means the last two, 8 to 9; "5-100" is
  // cut to 5-9; "10-" starts past the last index, 9, and gets 416 with just the total size.
  const std::vector<RangeCase> table = {
      {std::nullopt, 200, "0123456789", std::nullopt},
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=9-9", 206, "9", "bytes 9-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", std::nullopt},  // several ranges: whole body
      {"bytes=4-2", 200, "0123456789", std::nullopt},      // malformed: ignored
      {"items=0-1", 200, "0123456789", std::nullopt},
  };
  FakeServer s;
  s.on("GET", "/file", Reply::bytes("0123456789"));
  for (const auto& c : table) {
    std::vector<Header> hs;
    if (c.range) hs.push_back({"Range", *c.range});
    Response r = fetch(s, "GET", "/file", hs);
    SCOPED_TRACE(c.range.value_or("(no range)"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Range"), c.content_range);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
  }
  EXPECT_EQ(FakeServer::reason_phrase(206), "Partial Content");
  EXPECT_EQ(FakeServer::reason_phrase(416), "Range Not Satisfiable");
}

TEST(FakeServer, ServesAFileWithRangesAndAnswersNotFoundWhenItIsGone) {
  // The process id keeps test processes that run at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("fake-server-test-" + std::to_string(::getpid()) + ".bin");
  std::string data(200'000, '\0');
  // The fixed seed gives the same bytes on every run, and they aren't limited to text, so handling
  // that stops at a zero byte would show.
  std::mt19937 rng(7);
  for (char& ch : data) ch = static_cast<char>(rng());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server reads it.
  std::ofstream(path, std::ios::binary) << data;

  FakeServer s;
  s.on("GET", "/audio/1.mp3", Reply::from_file(path.string()));
  Response whole = fetch(s, "GET", "/audio/1.mp3");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, data);
  Response slice = fetch(s, "GET", "/audio/1.mp3", {{"Range", "bytes=1000-1999"}});
  EXPECT_EQ(slice.status, 206);
  EXPECT_EQ(slice.header("Content-Range"), "bytes 1000-1999/200000");
  EXPECT_EQ(slice.body, data.substr(1000, 1000));

  std::filesystem::remove(path);
  // The route is still there, so the 404 shows that the file is looked up for each request and not
  // kept in memory.
  EXPECT_EQ(fetch(s, "GET", "/audio/1.mp3").status, 404);
}

TEST(FakeServer, ListensOnAGivenPortAndRefusesOneInUse) {
  std::uint16_t port;
  {
    // The inner scope frees the port at its end; the server made after it must be able to take the
    // same port again.
    FakeServer first;
    port = first.port();
    EXPECT_THROW(FakeServer second(port), std::system_error);
  }
  FakeServer again(port);
  EXPECT_EQ(again.port(), port);
  EXPECT_EQ(again.url(), "http://127.0.0.1:" + std::to_string(port));
}

TEST(FakeServer, ResetForgetsRoutesAndRequests) {
  FakeServer s;
  s.on("GET", "/a", Reply{.body = "a"});
  fetch(s, "GET", "/a");
  s.reset();
  EXPECT_TRUE(s.requests().empty());
  // The server goes on listening after a reset, so the request is answered, but no route matches
  // it.
  EXPECT_EQ(fetch(s, "GET", "/a").status, 404);
}

TEST(FakeServerControl, ScriptsRoutesAndListsRequestsOverHttp) {
  FakeServer s;
  cantrela::testing::install_control_api(s);
  Response made = fetch(s, "POST", "/__control/route", {},
                        R"({"method":"POST","path":"/webhook/crash-report","replies":[)"
                        R"({"status":503,"headers":{"Retry-After":"1"}},)"
                        R"({"status":200,"json":{"ok":true},"delayMs":50}]})");
  EXPECT_EQ(made.status, 200) << made.body;
  // The Base64 text stands for the bytes 00 01 02 FF, so "bytes=2-" below must return 02 FF.
  // Without a "method" the route takes the default, GET.
  fetch(s, "POST", "/__control/route", {}, R"({"prefix":"/audio/","bodyBase64":"AAEC/w==","ranges":true})");

  Response first = fetch(s, "POST", "/webhook/crash-report", {{"Content-Type", "application/json"}}, R"({"a":1})");
  EXPECT_EQ(first.status_line, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(first.header("Retry-After"), "1");
  Response second = fetch(s, "POST", "/webhook/crash-report", {}, "x");
  EXPECT_EQ(second.body, R"({"ok":true})");
  EXPECT_EQ(second.header("Content-Type"), "application/json");
  Response bytes = fetch(s, "GET", "/audio/x.mp3", {{"Range", "bytes=2-"}});
  EXPECT_EQ(bytes.status, 206);
  EXPECT_EQ(bytes.body, std::string("\x02\xff", 2));

  Response listed = fetch(s, "GET", "/__control/requests");
  EXPECT_EQ(listed.status, 200);
  // Control requests are not recorded; the three service requests are, in order.
  EXPECT_EQ(listed.body.find("__control"), std::string::npos);
  // The recorded body is itself JSON, so its quotes come back escaped. These searches also depend
  // on the list being written without spaces.
  auto a = listed.body.find(R"("body":"{\"a\":1}")");
  auto b = listed.body.find(R"("target":"/audio/x.mp3")");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  // The header was sent as Content-Type; the "headers" object lists it in lower case.
  EXPECT_NE(listed.body.find(R"("content-type":"application/json")"), std::string::npos);

  fetch(s, "POST", "/__control/reset");
  // This works only because the reset handler installs the control routes again.
  EXPECT_EQ(fetch(s, "GET", "/__control/requests").body, "[]");
  EXPECT_EQ(fetch(s, "GET", "/audio/x.mp3").status, 404);
  EXPECT_EQ(fetch(s, "POST", "/__control/route", {}, R"({"path":"/b","status":201})").status, 200);
}

TEST(FakeServerControl, RefusesMistakesWithAReason) {
  FakeServer s;
  cantrela::testing::install_control_api(s);
  // Messages are looked up in the raw JSON answer, where a quote appears as \", hence the
  // backslashes. The misspelt "staus" passes through parse_route as a reply field and is refused
  // by parse_reply.
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"({"path":"/a","staus":500})", R"(unknown reply field \"staus\")"},
      {R"({"status":500})", "a route needs"},
      {R"({"path":"/a","prefix":"/b"})", "give either"},
      {R"({"path":"/a","status":"500"})", R"(bad value for \"status\")"},
      {R"({"path":"/a","replies":[]})", "non-empty list"},
      {R"({"path":"/a","replies":[{}],"status":1})", "not both"},
      {"not json", "parse"},
  };
  for (const auto& [body, message] : table) {
    Response r = fetch(s, "POST", "/__control/route", {}, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_NE(r.body.find(message), std::string::npos) << body << " -> " << r.body;
  }
}

}  // namespace
