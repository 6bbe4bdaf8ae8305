// The catalogue client: record decoding, and the two requests against a local fake catalogue.
#include <gtest/gtest.h>

#include <chrono>

#include "api/catalogue.hpp"
#include "base/http.hpp"
#include "fake_server.hpp"
#include "library_helpers.hpp"

using namespace cantrela;
using cantrela::testing::CatalogueAt;
using cantrela::testing::FakeServer;
namespace fake = cantrela::testing;

namespace {

const char* kFull = R"({"id":"c1","number":12,"title":"Alvorada","lyrics":"luz","collection_name":"Coletânea VKR",)"
                    R"("theme_name":"Louvor","audio_url":"https://a/x.mp3","subtitle":["a","b"]})";

// The decoder accepts only an array at the top level, so a single record has to be wrapped.
std::string one(const std::string& record) { return "[" + record + "]"; }

}  // namespace

TEST(CatalogueRecords, DecodingRules) {
  // An object may leave out number, audio_url and subtitle or set them to null, and unknown keys
  // are ignored. An array must hold exactly eight values in the order id, number, title, lyrics,
  // collection_name, theme_name, audio_url, subtitle; seven or nine fail. The number must be a
  // JSON integer: 12.0 and "12" are refused, and so is 9223372036854775808, one above the largest
  // signed 64-bit value.
  struct Case {
    std::string body;
    bool ok;
    size_t count = 0;
  } cases[] = {
      {"[]", true, 0},
      {one(kFull), true, 1},
      {one(R"({"id":"c","title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"), true, 1},
      {one(R"({"id":"c","number":null,"title":"t","lyrics":"l","collection_name":"x","theme_name":"-",)"
           R"("audio_url":null,"subtitle":null,"extra":{"deep":[1,2]}})"),
       true, 1},
      {one(R"(["c",-3,"t","l","x","-",null,["s"]])"), true, 1},
      {"[" + std::string(kFull) + "," + R"(["d",null,"t","l","x","-",null,null])" + "]", true, 2},
      // Each of these spoils the whole response.
      {one(R"({"id":"c","title":"t","lyrics":"l","collection_name":"x"})"), false},
      {one(R"({"id":"c","number":12.0,"title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"), false},
      {one(R"({"id":"c","number":"12","title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"), false},
      {one(R"({"id":"c","number":9223372036854775808,"title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"),
       false},
      {one(R"({"id":"c","id":"d","title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"), false},
      {one(R"({"id":"c","title":null,"lyrics":"l","collection_name":"x","theme_name":"-"})"), false},
      {one(R"({"id":7,"title":"t","lyrics":"l","collection_name":"x","theme_name":"-"})"), false},
      {one(R"({"id":"c","title":"t","lyrics":"l","collection_name":"x","theme_name":"-","subtitle":[1]})"), false},
      {one(R"({"id":"c","title":"t","lyrics":"l","collection_name":"x","theme_name":"-","audio_url":5})"), false},
      {one(R"(["c",null,"t","l","x","-",null])"), false},
      {one(R"(["c",null,"t","l","x","-",null,null,null])"), false},
      {one(R"("c")"), false},
      {R"({"songs":[]})", false},
      {"[", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = api::decode_chorels(c.body);
    EXPECT_EQ(r.ok(), c.ok) << c.body << " -> " << (r.ok() ? "ok" : r.error());
    // The count is read only on success, so rows that must fail leave it at 0 without meaning.
    if (r.ok()) {
      EXPECT_EQ(r->size(), c.count) << c.body;
    }
  }

  auto full = api::decode_chorels(one(kFull));
  ASSERT_TRUE(full.ok());
  const api::ApiChorel& c = full->front();
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.number, 12);
  EXPECT_EQ(c.collection_name, "Coletânea VKR");
  EXPECT_EQ(c.audio_url, "https://a/x.mp3");
  EXPECT_EQ(c.subtitle, (std::vector<std::string>{"a", "b"}));
  auto array_form = api::decode_chorels(one(R"(["c",-3,"t","l","x","-",null,["s"]])"));
  EXPECT_EQ(array_form->front().number, -3);
  EXPECT_EQ(array_form->front().subtitle, (std::vector<std::string>{"s"}));
  EXPECT_EQ(array_form->front().audio_url, std::nullopt);

  // This record also lacks its required fields, yet the error must name the repeated id: the
  // duplicate is noticed while the keys are read, before missing fields are looked for.
  auto duplicate = api::decode_chorels(one(R"({"id":"c","id":"d"})"));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_NE(duplicate.error().find("duplicate field `id`"), std::string::npos) << duplicate.error();
}

TEST(CatalogueRecords, SetlistItems) {
  // The three items show that spaces around a title are kept, that the two-value array form is id
  // then title, and that object keys may come in any order with extras ignored.
  auto r = api::decode_setlist(R"([{"id":"a","title":" Amor "},["b","Graça"],{"title":"t","id":"c","x":1}])");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].title, " Amor ");
  EXPECT_EQ((*r)[1].id, "b");
  EXPECT_EQ((*r)[2].id, "c");
  // In turn: a missing title, an array too short, an array too long, a repeated key, and an object
  // where the list should be.
  for (const char* bad : {R"([{"id":"a"}])", R"([["a"]])", R"([["a","t",1]])",
                          R"([{"id":"a","title":"t","title":"u"}])", R"({"id":"a","title":"t"})"}) {
    EXPECT_FALSE(api::decode_setlist(bad).ok()) << bad;
  }
}

TEST(HttpStatus, StandardReasonPhrases) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http::status_text(599), "599 <unknown status code>");
}

TEST(SetlistPath, EveryByteOutsideTheSafeSetIsEncoded) {
  EXPECT_EQ(http::encode_path_segment("Ab9_~-"), "Ab9_~-");
  // Dots are encoded as well as the slash, so the text stays one path segment and cannot climb to
  // a parent folder.
  EXPECT_EQ(http::encode_path_segment("../chorels"), "%2E%2E%2Fchorels");
  EXPECT_EQ(http::encode_path_segment("a b?c#d"), "a%20b%3Fc%23d");
  // Encoding works on bytes, not characters: é is the two UTF-8 bytes C3 and A9, and each gets its
  // own escape.
  EXPECT_EQ(http::encode_path_segment("é"), "%C3%A9");
}

class CatalogueClient : public ::testing::Test {
 protected:
  FakeServer server;
  // It needs the server's address, so it must be declared after the server. The fetch functions
  // take neither address nor key, so both reach them through this object.
  CatalogueAt at{server.url(), "Chave123Chave123Chave123Chave123"};
};

TEST_F(CatalogueClient, FetchesTheCatalogueWithTheKey) {
  server.on("GET", "/public/chorels", fake::Reply::json(one(kFull)));
  auto r = api::fetch_chorels();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().title, "Alvorada");
  auto reqs = server.requests("GET", "/public/chorels");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("x-api-key"), "Chave123Chave123Chave123Chave123");
  EXPECT_EQ(reqs[0].target, "/public/chorels");
}

TEST_F(CatalogueClient, FailureTexts) {
  // The same reply is served to both requests. Only 404 separates them, because for a setlist it
  // means that the id does not exist. The 301 is reported as a status and not followed, and a 200
  // with an unusable body gives one fixed text whether the JSON is broken or has the wrong types.
  struct Case {
    fake::Reply reply;
    std::string chorels;  // the text of fetch_chorels
    std::string setlist;  // the text of fetch_setlist("s1")
  } cases[] = {
      {fake::Reply::json("[]", 404), "API retornou status 404 Not Found", "Setlist não encontrado"},
      {fake::Reply::json("{}", 500), "API retornou status 500 Internal Server Error",
       "API retornou status 500 Internal Server Error"},
      {fake::Reply::json("[]", 599), "API retornou status 599 <unknown status code>",
       "API retornou status 599 <unknown status code>"},
      {fake::Reply::json("[]", 301), "API retornou status 301 Moved Permanently",
       "API retornou status 301 Moved Permanently"},
      {fake::Reply::json("[{\"id\":1}]"), "Erro ao deserializar resposta: error decoding response body",
       "Erro ao deserializar resposta: error decoding response body"},
      {fake::Reply::json("<html>"), "Erro ao deserializar resposta: error decoding response body",
       "Erro ao deserializar resposta: error decoding response body"},
  };
  for (auto& c : cases) {
    server.reset();
    server.on("GET", "/public/chorels", c.reply);
    server.on("GET", "/public/setlists/s1", c.reply);
    auto a = api::fetch_chorels();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.chorels);
    auto b = api::fetch_setlist("s1");
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), c.setlist);
  }

  fake::Reply closed;
  closed.close_without_answer = true;
  server.reset();
  server.on("GET", "/public/chorels", closed);
  auto r = api::fetch_chorels();
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // detail after it free.
  EXPECT_EQ(r.error().rfind("Erro ao conectar com API: ", 0), 0u) << r.error();
}

TEST_F(CatalogueClient, SetlistIdsAreEncodedAndDotNamesNeverSent) {
  server.on_prefix("GET", "/public/setlists/", fake::Reply::json(R"([{"id":"c1","title":"Alvorada"}])"));
  // The catalogue is registered so that an id escaping its segment would get a real answer; the
  // last check of the test then shows that nobody asked for it.
  server.on("GET", "/public/chorels", fake::Reply::json(one(kFull)));

  // These ids are refused before any request, with the same text as a 404. Three dots are an
  // ordinary name and do go out, encoded, in the table below.
  for (const char* id : {"", ".", ".."}) {
    auto r = api::fetch_setlist(id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Setlist não encontrado") << '"' << id << '"';
  }
  EXPECT_TRUE(server.requests().empty());

  struct Case {
    const char* id;
    const char* target;
  } cases[] = {
      {"../chorels", "/public/setlists/%2E%2E%2Fchorels"},
      {"culto-12_~", "/public/setlists/culto-12_~"},
      {"x?y#z", "/public/setlists/x%3Fy%23z"},
      {"...", "/public/setlists/%2E%2E%2E"},
      {"Domingo à noite", "/public/setlists/Domingo%20%C3%A0%20noite"},
  };
  for (const auto& c : cases) {
    // This empties the log while the registered answers stay, so each row can expect exactly one
    // request.
    server.clear_requests();
    auto r = api::fetch_setlist(c.id);
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.id;
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].header("x-api-key"), "Chave123Chave123Chave123Chave123");
  }
  EXPECT_TRUE(server.requests("GET", "/public/chorels").empty());
}

TEST_F(CatalogueClient, StallsAreReportedNotWaitedOn) {
  // A transfer slower than 1 byte per second for 1 second is given up, so both stalls below end
  // quickly.
  api::set_http_limits({.connect_timeout_s = 2, .low_speed_bytes = 1, .low_speed_time_s = 1});
  fake::Reply silent;
  silent.never_answer = true;
  fake::Reply stalled_body = fake::Reply::json(std::string(one(kFull)));
  // Where the stall falls decides the error: with no status at all it counts as a failed
  // connection, while here the headers have arrived, so it is reported as a failure to read the
  // response.
  stalled_body.stall_after = 0;  // the status and headers arrive, the body never does
  server.on("GET", "/public/chorels", silent);
  server.on("GET", "/public/setlists/s1", stalled_body);

  auto started = std::chrono::steady_clock::now();
  auto a = api::fetch_chorels();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().rfind("Erro ao conectar com API: ", 0), 0u) << a.error();
  auto b = api::fetch_setlist("s1");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().rfind("Erro ao deserializar resposta: ", 0), 0u) << b.error();
  // The bound covers both calls together and leaves a wide margin over the one-second windows.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST(CatalogueClientOffline, ClosedPortIsAConnectionError) {
  uint16_t port;
  {
    // The server is created only to obtain a free port. It is destroyed at the end of this block,
    // so nothing should be listening there when the client connects.
    FakeServer gone;
    port = gone.port();
  }
  CatalogueAt at("http://127.0.0.1:" + std::to_string(port));
  auto r = api::fetch_chorels();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Erro ao conectar com API: ", 0), 0u) << r.error();
}
