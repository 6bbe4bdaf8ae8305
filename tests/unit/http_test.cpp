// The streamed GET that downloads use: pieces as they arrive, the announced length, and the ways
// a download ends early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http.hpp"
#include "support/fake_server.hpp"

namespace cantrela {
namespace {

using testing::FakeServer;
using testing::Reply;

// Records what the sink receives. `starts` gets one entry per on_start call, so it shows both the
// announced length and whether the call came once, twice or not at all.
struct Collected {
  std::vector<uint64_t> starts;
  std::string bytes;
  int chunks = 0;
};

// Streams a URL into `c`. By default it takes every byte and follows no redirect.
http::Response stream(const std::string& url, Collected& c, http::StallLimits limits = {},
                      size_t stop_after_bytes = SIZE_MAX, long max_redirects = 0) {
  static http::Client client;
  http::StreamSink sink{[&](uint64_t length) { c.starts.push_back(length); },
                        [&](std::string_view chunk) {
                          ++c.chunks;
                          c.bytes.append(chunk);
                          // The chunk is stored before the limit is checked, so a limit of 1 still
                          // keeps the whole first chunk. Returning false ends the transfer.
                          return c.bytes.size() < stop_after_bytes;
                        },
                        nullptr};
  return client.get_stream(url, {}, limits, sink, max_redirects);
}

Reply redirect_to(const std::string& location, int status = 302) {
  return Reply{.status = status, .body = "moved", .headers = {{"Location", location}}};
}

TEST(HttpStream, HandsOnEachPieceWithTheAnnouncedLength) {
  FakeServer server;
  std::string body(6000, 'x');
  // Repeating the alphabet makes a lost or misplaced piece visible when the bytes are compared.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  // 6000 bytes at 20000 a second take about 0.3 seconds, so the body has to arrive in several
  // pieces.
  server.on("GET", "/slow.bin", Reply{.body = body, .bytes_per_second = 20000});
  Collected c;
  auto r = stream(server.url() + "/slow.bin", c);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.failure) << *r.failure;
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(c.starts, std::vector<uint64_t>{6000});
  EXPECT_EQ(c.bytes, body);
  EXPECT_GT(c.chunks, 1);
}

TEST(HttpStream, AnAnswerOutsideTwoHundredsStreamsNothing) {
  FakeServer server;
  server.on("GET", "/missing", Reply{.status = 404, .body = "nada"});
  Collected c;
  auto r = stream(server.url() + "/missing", c);
  EXPECT_EQ(r.status, 404);
  // The error's body is not passed on, and on_start is not called for it either.
  EXPECT_TRUE(c.starts.empty());
  EXPECT_TRUE(c.bytes.empty());
}

TEST(HttpStream, TheSinkCanEndTheTransfer) {
  FakeServer server;
  server.on("GET", "/big", Reply{.body = std::string(200000, 'z'), .bytes_per_second = 400000});
  Collected c;
  auto r = stream(server.url() + "/big", c, {}, 1);
  EXPECT_EQ(r.status, 200);
  // Stopping from on_chunk is reported as a failure although the status stays 200; timed_out being
  // false tells it apart from a stall.
  ASSERT_TRUE(r.failure);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(c.chunks, 1);
}

TEST(HttpStream, AStallMidBodyIsAFailureAfterTheLowSpeedTime) {
  FakeServer server;
  server.on("GET", "/stall", Reply{.body = std::string(5000, 's'), .stall_after = 100});
  Collected c;
  auto r = stream(server.url() + "/stall", c, http::StallLimits{5, 1, 1});
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.failure);
  EXPECT_TRUE(r.timed_out);
  // The bytes that came before the stall were already handed on, so a caller must expect partial
  // data when a failure follows.
  EXPECT_EQ(c.bytes.size(), 100u);
  EXPECT_EQ(c.starts, std::vector<uint64_t>{5000});
}

TEST(HttpStream, TheSinkCanRefuseAnAnswerByItsHeaders) {
  FakeServer server;
  server.on("GET", "/page",
            Reply{.status = 206,
                  .body = std::string(100000, 'p'),
                  .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                  .stall_after = 10});
  // Calls the client directly, because the stream() helper never sets `accept`.
  static http::Client client;
  std::vector<std::string> seen;
  bool started = false;
  http::StreamSink sink;
  // Asked once, with the status, the announced length and the content type, before on_start and
  // before any of the body.
  sink.accept = [&](long status, int64_t length, std::string_view type) {
    seen.push_back(std::to_string(status) + " " + std::to_string(length) + " " + std::string(type));
    return false;
  };
  sink.on_start = [&](uint64_t) { started = true; };
  sink.on_chunk = [&](std::string_view) { return true; };
  // Refused at the headers: neither read nor waited for (the body stalls after 10 bytes).
  auto r = client.get_stream(server.url() + "/page", {}, http::StallLimits{5, 1, 30}, sink);
  EXPECT_EQ(r.status, 206);
  // Refusing through `accept` is not a failure, unlike stopping from on_chunk, so the caller has
  // to remember that it refused.
  EXPECT_FALSE(r.failure) << *r.failure;
  EXPECT_FALSE(started);
  EXPECT_EQ(seen, std::vector<std::string>{"206 100000 text/html; charset=utf-8"});
}

TEST(HttpStream, AWholeTransferCapEndsATrickle) {
  FakeServer server;
  // 2 bytes a second: never slow enough for the low-speed abort.
  server.on("GET", "/trickle", Reply{.body = std::string(1000, 't'), .bytes_per_second = 2});
  Collected c;
  http::StallLimits limits;
  // At 2 bytes a second the body would need 500 seconds; the cap ends it after 2, with only a few
  // bytes received.
  limits.total_timeout_s = 2;
  auto r = stream(server.url() + "/trickle", c, limits);
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.failure);
  EXPECT_TRUE(r.timed_out);
  EXPECT_LT(c.bytes.size(), 1000u);
}

TEST(HttpStream, RedirectsAreFollowedOnlyWhenAsked) {
  FakeServer server;
  server.on("GET", "/from", redirect_to("/to"));
  server.on("GET", "/to", Reply{.body = "chegou"});
  Collected plain;
  auto r = stream(server.url() + "/from", plain);
  EXPECT_EQ(r.status, 302);  // the catalogue's way: a redirect is the answer
  EXPECT_TRUE(plain.bytes.empty());
  // With no redirects allowed, the target is never even requested.
  EXPECT_TRUE(server.requests("GET", "/to").empty());

  for (int status : {301, 302, 303, 307, 308}) {
    server.on("GET", "/from", redirect_to("/to", status));
    Collected followed;
    r = stream(server.url() + "/from", followed, {}, SIZE_MAX, 10);
    EXPECT_EQ(r.status, 200) << status;
    EXPECT_FALSE(r.failure) << status << ": " << r.failure.value_or("");
    EXPECT_EQ(followed.bytes, "chegou") << status;
    // One start with length 6, the size of "chegou": the 5-byte body "moved" of the redirect
    // itself is never announced or handed on.
    EXPECT_EQ(followed.starts, std::vector<uint64_t>{6}) << status;
  }
}

TEST(HttpStream, OnlyHttpAndHttpsAreSpokenAtEveryHop) {
  FakeServer server;
  server.on("GET", "/to-file", redirect_to("file:///etc/passwd"));
  // The same forbidden address is tried directly and as the target of a redirect, so checking only
  // the first URL would not be enough.
  for (std::string url : {std::string("file:///etc/passwd"), server.url() + "/to-file"}) {
    Collected c;
    auto r = stream(url, c, {}, SIZE_MAX, 10);
    // Even when the server did answer with a 302, the result carries no status, so the refused hop
    // cannot pass for an answer.
    EXPECT_FALSE(r.status) << url;
    ASSERT_TRUE(r.failure) << url;
    EXPECT_TRUE(c.bytes.empty()) << url;
  }
}

TEST(HttpStream, OneRedirectBeyondTheLimitFails) {
  FakeServer server;
  // hop0 to hop10 each redirect to the next and hop11 answers. Starting at hop1 takes ten
  // redirects, exactly the limit; starting at hop0 takes eleven.
  for (int i = 0; i < 11; ++i)
    server.on("GET", "/hop" + std::to_string(i), redirect_to("/hop" + std::to_string(i + 1)));
  server.on("GET", "/hop11", Reply{.body = "fim"});
  Collected ten;
  auto r = stream(server.url() + "/hop1", ten, {}, SIZE_MAX, 10);  // ten redirects
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ten.bytes, "fim");
  Collected eleven;
  r = stream(server.url() + "/hop0", eleven, {}, SIZE_MAX, 10);
  // Going over the limit gives a failure with no status, instead of returning the last redirect as
  // the answer.
  EXPECT_FALSE(r.status);
  ASSERT_TRUE(r.failure);
  EXPECT_TRUE(eleven.bytes.empty());
  EXPECT_TRUE(eleven.starts.empty());
}

}  // namespace
}  // namespace cantrela
