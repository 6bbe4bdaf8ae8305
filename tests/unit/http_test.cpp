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

struct Collected {
  std::vector<uint64_t> starts;
  std::string bytes;
  int chunks = 0;
};

http::Response stream(const std::string& url, Collected& c, http::StallLimits limits = {},
                      size_t stop_after_bytes = SIZE_MAX) {
  static http::Client client;
  http::StreamSink sink{[&](uint64_t length) { c.starts.push_back(length); },
                        [&](std::string_view chunk) {
                          ++c.chunks;
                          c.bytes.append(chunk);
                          return c.bytes.size() < stop_after_bytes;
                        }};
  return client.get_stream(url, {}, limits, sink);
}

TEST(HttpStream, HandsOnEachPieceWithTheAnnouncedLength) {
  FakeServer server;
  std::string body(6000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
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
  EXPECT_TRUE(c.starts.empty());
  EXPECT_TRUE(c.bytes.empty());
}

TEST(HttpStream, TheSinkCanEndTheTransfer) {
  FakeServer server;
  server.on("GET", "/big", Reply{.body = std::string(200000, 'z'), .bytes_per_second = 400000});
  Collected c;
  auto r = stream(server.url() + "/big", c, {}, 1);
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(c.chunks, 1);
}

TEST(HttpStream, AStallMidBodyIsAFailureAfterTheLowSpeedTime) {
  FakeServer server;
  server.on("GET", "/stall", Reply{.body = std::string(5000, 's'), .stall_after = 100});
  Collected c;
  auto r = stream(server.url() + "/stall", c, http::StallLimits{5, 1, 1});
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(c.bytes.size(), 100u);
  EXPECT_EQ(c.starts, std::vector<uint64_t>{5000});
}

}  // namespace
}  // namespace cantrela
