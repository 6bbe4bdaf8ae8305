// Support messages, the connectivity check and the installation id that every webhook carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/build_info.hpp"
#include "base/http.hpp"
#include "support/fake_server.hpp"
#include "support/service_env.hpp"
#include "support/test_app.hpp"

using namespace cantrela;
using namespace std::chrono_literals;
using cantrela::testing::Capture;
using cantrela::testing::FakeServer;
using cantrela::testing::RefusingPort;
using cantrela::testing::ServiceEnv;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
using cantrela::testing::write_file;
namespace fake = cantrela::testing;

namespace {

// Each test gets a new fixture with its own home, server and app. Members are destroyed in reverse
// order, so the app goes first, while the environment, the server and the home it uses still
// exist.
class Feedback : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs after the members are constructed, so the app already exists when the address is
    // set. The tests therefore depend on commands looking it up when they run, not when the app
    // starts.
    env.set("CANTRELA_WEBHOOK_URL", server.url());
    // The default answer is a success; a test that registers the same method and path again
    // replaces it.
    server.on("POST", "/webhook/feedback", fake::Reply::json("{}"));
  }
  std::vector<fake::Request> posts() { return server.requests("POST", "/webhook/feedback"); }

  TempHome home;
  FakeServer server;
  ServiceEnv env;
  TestApp t;
};

// The back end posts the texts as given; only the dialog trims and checks them.
TEST_F(Feedback, PostsNameAndMessageUnchanged) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"  Ana Souza ", " O projetor apagou \n"}, {"", ""}, {"João", "Ação \"rápida\" ✓"}};
  for (const auto& c : cases) {
    // Forgets the previous round's request, so that exactly one post can be expected for each
    // case.
    server.clear_requests();
    EXPECT_EQ(t.ok("send_feedback", {{"name", c.name}, {"message", c.message}}), nullptr);
    ASSERT_EQ(posts().size(), 1u);
    fake::Request req = posts()[0];
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    Json body = Json::parse(req.body);
    std::string id = body["installation_id"];
    std::string created_at = body["created_at"];
    // Comparing the raw body pins the key order and rules out extra fields. The id and the time
    // differ between runs, so they are taken from the body itself; this comparison therefore
    // proves only their place, and the time's form is checked next.
    EXPECT_EQ(req.body, Json({{"installation_id", id},
                              {"app_version", "0.3.2"},
                              {"build_timestamp", *build_timestamp()},
                              {"name", c.name},
                              {"message", c.message},
                              {"created_at", created_at}})
                            .dump());
    // The fraction of a second may be absent or have exactly 3, 6 or 9 digits, and UTC must be
    // written as +00:00, not Z.
    EXPECT_TRUE(
        std::regex_match(created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << created_at;
  }
}

TEST_F(Feedback, FailuresAreAnswered) {
  RefusingPort refusing;
  struct Case {
    std::optional<fake::Reply> reply;  // none: the webhook's port refuses connections
    const char* error;                 // whole text, or its beginning when it ends with ": "
  } cases[] = {
      {fake::Reply::json("{}", 500), "Webhook retornou status 500 Internal Server Error"},
      {fake::Reply::json("{}", 404), "Webhook retornou status 404 Not Found"},
      {fake::Reply::json("{}", 429), "Webhook retornou status 429 Too Many Requests"},
      {[] {
         // The request is accepted and the connection is then closed with no status, which must be
         // reported like a refused connection and not like a webhook status.
         fake::Reply r;
         r.close_without_answer = true;
         return r;
       }(),
       "Falha ao enviar feedback: "},
      {std::nullopt, "Falha ao enviar feedback: "},
  };
  for (const auto& c : cases) {
    ServiceEnv case_env;
    if (c.reply) server.on("POST", "/webhook/feedback", *c.reply);
    else case_env.set("CANTRELA_WEBHOOK_URL", refusing.url());
    std::string e = t.error("send_feedback", {{"name", "Ana"}, {"message", "Olá"}});
    std::string expected = c.error;
    // Only the transport failures have an expected text ending in a space. Their cause comes after
    // it and can vary, so just the beginning is compared, plus the fact that something follows it.
    // Status errors must match in full.
    if (expected.back() == ' ') {
      EXPECT_EQ(e.rfind(expected, 0), 0u) << e;
      EXPECT_GT(e.size(), expected.size()) << e;
    } else {
      EXPECT_EQ(e, expected);
    }
  }
}

TEST_F(Feedback, BrokenDatabaseLockIsAnswered) {
  try {
    auto db = t.db->lock();
    // Throwing while `db` is in scope makes the lock's holder be destroyed during unwinding, and
    // that poisons the database lock. An ordinary exception is enough; it need not come from
    // fatal().
    throw std::runtime_error("falha com o banco em uso");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(t.error("send_feedback", {{"name", "Ana"}, {"message", "Olá"}}),
            "Erro ao acessar banco: poisoned lock: another task failed inside");
  // The lock error has to end the command before it sends anything, because the message must carry
  // the installation id kept in the database.
  EXPECT_TRUE(server.requests().empty());
}

// ---- connectivity ----

TEST(Connectivity, AnyAnswerMeansOnline) {
  TempHome home;
  FakeServer server;
  ServiceEnv env;
  env.set("CANTRELA_CONNECTIVITY_URL", server.url() + "/generate_204");
  TestApp t;
  // Even a 404 or a 500 proves that a server was reached, so the status itself is not judged. The
  // single recorded request also shows that a 301 leads to no second one.
  for (int status : {204, 200, 301, 404, 500}) {
    server.clear_requests();
    fake::Reply r;
    r.status = status;
    server.on("HEAD", "/generate_204", r);
    EXPECT_EQ(t.ok("check_connectivity"), true) << status;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // HEAD asks for the status and headers without a body, which is all this check needs.
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[0].path, "/generate_204");
  }
}

// Covers three ways to get no answer: the port refuses the connection, the server closes it
// without a reply, and the server stays silent. The first two fail at once; only the last one has
// to run into the time limit.
TEST(Connectivity, NoAnswerMeansOffline) {
  TempHome home;
  RefusingPort refusing;
  FakeServer silent;
  fake::Reply never;
  never.never_answer = true;
  silent.on("HEAD", "/generate_204", never);
  fake::Reply closing;
  closing.close_without_answer = true;
  silent.on("HEAD", "/closed", closing);
  TestApp t;

  ServiceEnv env;
  // The address changes between calls on the same app, so it must be read anew for each check.
  env.set("CANTRELA_CONNECTIVITY_URL", refusing.url() + "/generate_204");
  EXPECT_EQ(t.ok("check_connectivity"), false);
  env.set("CANTRELA_CONNECTIVITY_URL", silent.url() + "/closed");
  EXPECT_EQ(t.ok("check_connectivity"), false);

  env.set("CANTRELA_CONNECTIVITY_URL", silent.url() + "/generate_204");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.ok("check_connectivity"), false);
  auto took = std::chrono::steady_clock::now() - start;
  // Together the bounds fix the limit at about five seconds. The lower one allows a little timer
  // slack and proves that the check really waited; the upper one leaves room for a slow machine.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7s);
}

// Codes without a standard phrase, here 299 and 599, keep their number and get a fixed
// placeholder, so the text is never just a bare number.
TEST(HttpStatus, NumberAndStandardReasonPhrase) {
  struct Case {
    long status;
    const char* text;
  } cases[] = {{404, "404 Not Found"},
               {500, "500 Internal Server Error"},
               {502, "502 Bad Gateway"},
               {413, "413 Content Too Large"},
               {302, "302 Found"},
               {299, "299 <unknown status code>"},
               {599, "599 <unknown status code>"}};
  for (const auto& c : cases) EXPECT_EQ(http::status_text(c.status), c.text);
}

// ---- installation id ----

// Created by whichever webhook needs it first, then the same for all of them.
TEST_F(Feedback, OneInstallationIdForEveryWebhook) {
  server.on("POST", "/webhook/telemetry", fake::Reply::json("{}"));
  server.on("POST", "/webhook/crash-report", fake::Reply::json("{}"));
  t.ok("send_feedback", {{"name", "Ana"}, {"message", "Olá"}});
  // track_event only queues a row; the post happens in flush_telemetry.
  t.ok("track_event", {{"eventType", "app_opened"}});
  t.ok("flush_telemetry");
  Capture printed(Capture::Err);
  // Leaves a pending crash report on disk without posting it; send_crash_report is what sends it.
  t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "m"}});
  printed.text();
  t.ok("send_crash_report");
  auto all = server.requests();
  // One request per webhook: feedback, telemetry and crash report. A different count would mean
  // that one was skipped or sent twice.
  ASSERT_EQ(all.size(), 3u);
  std::string id = t.ok("init_database")["settings"]["installation_id"];
  // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  for (const auto& r : all) EXPECT_EQ(Json::parse(r.body)["installation_id"], id) << r.path;
}

// Only the status counts: a 2xx whose body never arrives is an answer, and nobody waits for it.
TEST(Webhooks, AnAnswerCountsOnceItsStatusIsIn) {
  TempHome home;
  FakeServer server;
  fake::Reply headers_only = fake::Reply::json(R"({"ok":true})");
  // Headers announcing a body are sent, but none of its bytes follow.
  headers_only.stall_after = 0;
  for (const char* path : {"/webhook/telemetry", "/webhook/crash-report", "/webhook/feedback"})
    server.on("POST", path, headers_only);
  ServiceEnv env;
  env.set("CANTRELA_WEBHOOK_URL", server.url());
  TestApp t;
  t.ok("track_event", {{"eventType", "app_opened"}});
  Capture printed(Capture::Err);
  t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "m"}});
  printed.text();

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.ok("flush_telemetry"), nullptr);
  EXPECT_EQ(t.ok("send_crash_report"), nullptr);
  EXPECT_EQ(t.ok("send_feedback", {{"name", "Ana"}, {"message", "Olá"}}), nullptr);
  // The limit covers all three commands together, so waiting even a few seconds on each missing
  // body would break it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(server.requests().size(), 3u);
  // The status alone counts as delivery: the crash report is deleted, and the telemetry row
  // checked below is marked as sent, so neither goes out again.
  EXPECT_FALSE(std::filesystem::exists(home.app_dir() + "/crash_report.json"));
  auto db = t.db->lock();
  auto st = (*db)->prepare("SELECT sent FROM telemetry_events");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->int64(0), 1);
}

// A stored id that cannot be read is an error for every webhook: nothing is sent, no new id
// replaces it, and a pending crash report stays.
TEST(InstallationId, UnreadableIdIsAnsweredAndKept) {
  struct Fault {
    const char* name;
    const char* inject;
    // Null when the fault leaves the table readable, so that nothing has to be undone before the
    // final check.
    const char* undo;
    const char* error;
  } faults[] = {
      {"stored value not text", "INSERT OR REPLACE INTO settings (key, value) VALUES ('installation_id', x'00ff')",
       nullptr, "Erro ao ler installation_id: Invalid column type Blob at index: 0, name: value"},
      {"query cannot run", "ALTER TABLE settings RENAME TO settings_off", "ALTER TABLE settings_off RENAME TO settings",
       "Erro ao ler installation_id: no such table: settings"},
  };
  const char* commands[] = {"flush_telemetry", "send_crash_report", "send_feedback"};
  for (const auto& f : faults) {
    for (const char* command : commands) {
      // Each of the six pairs of fault and command starts from a new home, server and app, so one
      // injected fault cannot affect the next pair.
      TempHome home;
      FakeServer server;
      server.on("POST", "/webhook/telemetry", fake::Reply::json("{}"));
      server.on("POST", "/webhook/crash-report", fake::Reply::json("{}"));
      server.on("POST", "/webhook/feedback", fake::Reply::json("{}"));
      ServiceEnv env;
      env.set("CANTRELA_WEBHOOK_URL", server.url());
      TestApp t;
      // A known id is stored first, so that the end of the test can tell whether it was kept or
      // replaced.
      t.ok("save_setting", {{"key", "installation_id"}, {"value", "11111111-2222-4333-8444-555555555555"}});
      t.ok("track_event", {{"eventType", "app_opened"}});
      Capture printed(Capture::Err);
      t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "m"}});
      printed.text();
      {
        // This scope ends before the command runs, because the command needs the same lock.
        auto db = t.db->lock();
        ASSERT_TRUE((*db)->exec(f.inject).ok()) << f.inject;
      }

      Json args = Json::object();
      // The other two commands take no arguments; send_feedback would otherwise fail on its
      // missing name before ever reading the id.
      if (std::string(command) == "send_feedback") args = {{"name", "Ana"}, {"message", "Olá"}};
      EXPECT_EQ(t.error(command, args), f.error) << f.name << " / " << command;
      EXPECT_TRUE(server.requests().empty()) << f.name << " / " << command;
      EXPECT_TRUE(std::filesystem::exists(home.app_dir() + "/crash_report.json"));

      auto db = t.db->lock();
      // Renames the table back, since the query below needs it under its usual name.
      if (f.undo) {
        ASSERT_TRUE((*db)->exec(f.undo).ok());
      }
      // hex() gives the stored bytes whether the value is text or a blob, so both faults can be
      // checked with one query.
      auto st = (*db)->prepare("SELECT hex(value) FROM settings WHERE key = 'installation_id'");
      ASSERT_TRUE(*st->step());
      // After the rename fault the original id must still be there: each 31 is the character "1"
      // and each 2D a hyphen. After the blob fault the unreadable bytes 00FF must remain.
      EXPECT_EQ(st->text(0),
                f.undo ? "31313131313131312D323232322D343333332D383434342D353535353535353535353535" : "00FF")
          << f.name << " / " << command;
      // No second row: a new id was not added beside the old one.
      EXPECT_FALSE(*st->step());
    }
  }
}

}  // namespace
