// The usage-event queue and its upload: batches, marking, clean-up and the scheduler.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>
#include <set>
#include <thread>

#include "base/build_info.hpp"
#include "db/telemetry.hpp"
#include "support/fake_server.hpp"
#include "support/service_env.hpp"
#include "support/test_app.hpp"
#include "telemetry/scheduler.hpp"

using namespace cantrela;
using namespace std::chrono_literals;
using cantrela::testing::Capture;
using cantrela::testing::FakeServer;
using cantrela::testing::RefusingPort;
using cantrela::testing::ServiceEnv;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
namespace fake = cantrela::testing;

namespace {

// Holds the columns the tests compare. sent stays an integer so that it can be checked for exactly
// 0 or 1.
struct Row {
  std::string event_id, event_type;
  int sent;
};

// Each test gets its own app wired to a fake webhook. The helpers take the database lock for their
// own scope, and flush_telemetry needs it too, so a test must let go of the lock before calling
// either.
class Telemetry : public ::testing::Test {
 protected:
  // t is already built when this runs, so the tests depend on the webhook address being read at
  // flush time. The default reply counts as a success; a test that needs another outcome replaces
  // the handler.
  void SetUp() override {
    env.set("CANTRELA_WEBHOOK_URL", server.url());
    server.on("POST", "/webhook/telemetry", fake::Reply::json("{}"));
  }

  void exec(const std::string& sql) {
    auto db = t.db->lock();
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    ASSERT_TRUE((*db)->exec(sql).ok()) << sql;
  }

  // Events "<prefix>000", "<prefix>001", … in one transaction.
  void queue(int n, const std::string& prefix = "e") {
    // One lock covers BEGIN to COMMIT, so no other user of the connection can slip a statement
    // into the transaction.
    auto db = t.db->lock();
    ASSERT_TRUE((*db)->exec("BEGIN").ok());
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
      // The generated name becomes the event type, which is how tests later pick out rows such as
      // 'e003'; the event id is not chosen here.
      ASSERT_TRUE(db::telemetry::insert_event(**db, name, std::nullopt).ok());
    }
    ASSERT_TRUE((*db)->exec("COMMIT").ok());
  }

  std::vector<Row> rows() {
    auto db = t.db->lock();
    // Ordering by id gives insertion order, which the batch checks rely on when they index into
    // the result.
    auto st = (*db)->prepare("SELECT event_id, event_type, sent FROM telemetry_events ORDER BY id");
    std::vector<Row> out;
    while (*st->step()) out.push_back({st->text(0), st->text(1), static_cast<int>(st->int64(2))});
    return out;
  }

  // Reads the setting without creating it, so a test can tell that a flush left it absent.
  std::optional<std::string> installation_id() {
    auto db = t.db->lock();
    auto st = (*db)->prepare("SELECT value FROM settings WHERE key = 'installation_id'");
    if (!*st->step()) return std::nullopt;
    return st->text(0);
  }

  // The list grows over the whole test, so expected counts are running totals, not requests per
  // flush.
  std::vector<fake::Request> uploads() { return server.requests("POST", "/webhook/telemetry"); }

  TempHome home;
  FakeServer server;
  ServiceEnv env;
  TestApp t;  // last: its workers stop before the server goes away
};

// Keeps the iteration order of the object. The expected lists are not alphabetical, so comparing
// them also pins the order in which fields are written.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(Telemetry, EmptyQueueSendsNothingAndCreatesNoInstallationId) {
  EXPECT_EQ(t.ok("flush_telemetry"), nullptr);
  // Asks for requests on every path, not just the webhook's.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(installation_id().has_value());
}

TEST_F(Telemetry, UploadsTheHundredOldestThenTheNextHundred) {
  queue(250);
  // Taken before the first flush as the reference for order and content; the rounds below index
  // into it.
  std::vector<Row> before = rows();

  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(t.ok("flush_telemetry"), nullptr);
    auto sent = uploads();
    ASSERT_EQ(sent.size(), static_cast<size_t>(round + 1));
    const auto& req = sent.back();
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    Json body = Json::parse(req.body);
    EXPECT_EQ(keys(body), (std::vector<std::string>{"installation_id", "app_version", "build_timestamp", "events"}));
    EXPECT_EQ(body["installation_id"], *installation_id());
    EXPECT_EQ(body["app_version"], "0.3.2");
    EXPECT_EQ(body["build_timestamp"].get<uint64_t>(), *build_timestamp());
    // 250 events go out as 100, 100 and 50.
    size_t expected = round < 2 ? 100 : 50;
    ASSERT_EQ(body["events"].size(), expected);
    for (size_t i = 0; i < expected; ++i) {
      const Json& e = body["events"][i];
      // Round 2 with i = 49 lands on before[249], the last queued event.
      const Row& row = before[round * 100 + i];
      EXPECT_EQ(e["event_id"], row.event_id);
      EXPECT_EQ(e["event_type"], row.event_type);
    }
    std::vector<Row> after = rows();
    for (size_t i = 0; i < after.size(); ++i) {
      // After round 0 the first 100 rows are marked. After round 2 the bound is min(250, 300) =
      // 250, so every row is.
      EXPECT_EQ(after[i].sent, i < std::min<size_t>(250, (round + 1) * 100) ? 1 : 0) << i;
    }
  }
  // Every upload carried the one id made by the first.
  std::set<std::string> ids;
  for (const auto& r : uploads()) ids.insert(Json::parse(r.body)["installation_id"].get<std::string>());
  EXPECT_EQ(ids.size(), 1u);

  // With all 250 marked, a fourth flush finds nothing to send and the count stays at 3.
  EXPECT_EQ(t.ok("flush_telemetry"), nullptr);
  EXPECT_EQ(uploads().size(), 3u);
}

TEST_F(Telemetry, EventsGoOutAsStored) {
  t.ok("track_event", {{"eventType", "tab_changed"}, {"payload", R"({"tab":"songs"})"}});
  t.ok("track_event", {{"eventType", "app_opened"}});
  std::string created_at;
  {
    // The block releases the lock before the flush below needs it.
    auto db = t.db->lock();
    auto st = (*db)->prepare("SELECT created_at FROM telemetry_events ORDER BY id LIMIT 1");
    ASSERT_TRUE(*st->step());
    created_at = st->text(0);
  }
  t.ok("flush_telemetry");
  ASSERT_EQ(uploads().size(), 1u);
  const std::string raw = uploads()[0].body;
  // Searches the raw body because parsing would hide the escaping: the payload travels as a JSON
  // string holding the stored text, not as a nested object, and created_at is passed on unchanged.
  EXPECT_NE(raw.find(R"("event_type":"tab_changed","payload":"{\"tab\":\"songs\"}","created_at":")" + created_at +
                     "\"}"),
            std::string::npos)
      << raw;
  // An event tracked without a payload carries an explicit null instead of dropping the field.
  EXPECT_NE(raw.find(R"("event_type":"app_opened","payload":null,"created_at":")"), std::string::npos) << raw;
  EXPECT_TRUE(std::regex_match(created_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << created_at;
  const Json e = Json::parse(raw)["events"][0];
  EXPECT_EQ(keys(e), (std::vector<std::string>{"event_id", "event_type", "payload", "created_at"}));
  // The form of a random UUID: version digit 4 opens the third group, and 8, 9, a or b opens the
  // fourth.
  EXPECT_TRUE(std::regex_match(e["event_id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

// No 2xx answer: the flush still succeeds and every event stays queued.
TEST_F(Telemetry, NoAnswerOrAnotherStatusMarksNothing) {
  // One queue serves all the cases, since none of them may mark a row.
  queue(3);
  RefusingPort refusing;
  struct Case {
    const char* name;
    std::optional<fake::Reply> reply;  // none: the webhook's port refuses connections
  } cases[] = {
      {"500", fake::Reply::json("{}", 500)},
      {"404", fake::Reply::json("{}", 404)},
      {"302",
       [] {
         fake::Reply r;
         r.status = 302;
         r.headers.push_back({"Location", "/webhook/other"});
         return r;
       }()},
      {"closed without an answer",
       [] {
         fake::Reply r;
         r.close_without_answer = true;
         return r;
       }()},
      {"refused", std::nullopt},
  };
  for (const auto& c : cases) {
    // Lives for one case, so the refusing address is set only for the case without a reply.
    ServiceEnv case_env;
    if (c.reply) server.on("POST", "/webhook/telemetry", *c.reply);
    else case_env.set("CANTRELA_WEBHOOK_URL", refusing.url());
    EXPECT_EQ(t.ok("flush_telemetry"), nullptr) << c.name;
    for (const auto& r : rows()) EXPECT_EQ(r.sent, 0) << c.name;
  }
  // Five cases but four requests: the refused one goes to another port and never reaches this
  // server.
  EXPECT_EQ(uploads().size(), 4u);
}

// A 2xx answer marks exactly the posted batch; the database is free while the request runs,
// and an event queued meanwhile stays unsent.
TEST_F(Telemetry, TwoHundredsMarkExactlyTheBatch) {
  // Collects ids over all rounds because earlier batches stay in the table: after the 201 round it
  // holds four.
  std::set<std::string> marked;
  for (int status : {200, 201, 204, 299}) {
    queue(2, "s" + std::to_string(status) + "-");
    std::set<std::string> batch;
    // Taken just before the flush, so it is exactly what the upload should contain.
    for (const auto& r : rows())
      if (!r.sent) batch.insert(r.event_id);
    server.on_call("POST", "/webhook/telemetry", [this, status](const fake::Request&) {
      // Tries the lock instead of waiting for it. The flush is waiting for this answer, so if it
      // held the lock, a blocking call here would leave both sides stuck.
      auto db = t.db->try_lock_anyway();
      EXPECT_TRUE(db.has_value()) << "the database lock was held during the request";
      if (db) {
        EXPECT_TRUE(db::telemetry::insert_event(**db, "during", std::nullopt).ok());
      }
      fake::Reply r;
      r.status = status;
      return r;
    });
    EXPECT_EQ(t.ok("flush_telemetry"), nullptr) << status;
    marked.insert(batch.begin(), batch.end());
    for (const auto& r : rows()) {
      // The 'during' row is in no batch, so it must read 0 even though it was queued before the
      // marking ran.
      EXPECT_EQ(r.sent, marked.count(r.event_id) ? 1 : 0) << status << " " << r.event_type;
    }
    // Removes the extra event so that the next round posts only its own two.
    exec("DELETE FROM telemetry_events WHERE event_type = 'during'");
  }
}

// Breaks the flush at three points: reading a row, preparing the query and marking after the
// upload. Only the last happens once the webhook has been called.
TEST_F(Telemetry, FailuresOfTheQueueAreAnswered) {
  struct Case {
    const char* sql;
    const char* error;
    bool reaches_webhook;
  } cases[] = {
      {"INSERT INTO telemetry_events (event_id, event_type) VALUES ('x', x'00')",
       "Erro ao ler evento: Invalid column type Blob at index: 1, name: event_type", false},
      {"ALTER TABLE telemetry_events RENAME TO telemetry_off",
       "Erro ao preparar query de telemetria: no such table: telemetry_events", false},
      {"CREATE TRIGGER no_mark BEFORE UPDATE ON telemetry_events BEGIN SELECT RAISE(ABORT, 'marcação recusada'); END",
       "Erro ao marcar eventos como enviados: marcação recusada", true},
  };
  for (const auto& c : cases) {
    // The statements damage the schema or data for good, so each case gets a fresh home and app.
    TempHome case_home;
    TestApp app;
    {
      auto db = app.db->lock();
      // Gives the flush something to send, without which the marking trigger would never fire.
      ASSERT_TRUE(db::telemetry::insert_event(**db, "x", std::nullopt).ok());
      ASSERT_TRUE((*db)->exec(c.sql).ok()) << c.sql;
    }
    // The server is shared by the cases, so earlier uploads would spoil the count.
    server.clear_requests();
    EXPECT_EQ(app.error("flush_telemetry"), c.error);
    EXPECT_EQ(uploads().size(), c.reaches_webhook ? 1u : 0u) << c.sql;
  }
}

TEST_F(Telemetry, BrokenDatabaseLockIsAnswered) {
  // With an event waiting, the absence of requests can only come from the lock error.
  queue(1);
  try {
    // The guard has to be destroyed by the exception unwinding through it; that is what poisons
    // the lock. A normal scope exit would leave it usable.
    auto db = t.db->lock();
    throw std::runtime_error("falha com o banco em uso");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(t.error("flush_telemetry"), "Erro ao acessar banco: poisoned lock: another task failed inside");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Telemetry, MarkingNamesOnePlaceholderPerEvent) {
  std::vector<std::string> statements;
  auto db = t.db->lock();
  // SQLite calls back as each statement starts running, and sqlite3_sql gives the text with its
  // placeholders unexpanded. Holding the lock throughout keeps other statements on this connection
  // out of the list.
  sqlite3_trace_v2((*db)->handle(), SQLITE_TRACE_STMT,
                   [](unsigned, void* ctx, void* stmt, void*) {
                     static_cast<std::vector<std::string>*>(ctx)->push_back(
                         sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                     return 0;
                   },
                   &statements);
  // An empty list succeeds without running any SQL.
  EXPECT_TRUE(db::telemetry::mark_events_sent(**db, {}).ok());
  EXPECT_TRUE(statements.empty());
  EXPECT_TRUE(db::telemetry::mark_events_sent(**db, {"a", "b", "c"}).ok());
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0], "UPDATE telemetry_events SET sent = 1 WHERE event_id IN (?1,?2,?3)");
  // The callback writes to a local vector, so it is removed before that vector goes away while the
  // connection lives on.
  sqlite3_trace_v2((*db)->handle(), 0, nullptr, nullptr);
}

// Of five events only e000, sent and 8 days old, may go. The others are each spared by one
// condition: e001 and e002 are too recent, e003 is old but unsent, and e004 is neither sent nor
// old.
TEST_F(Telemetry, CleanUpDeletesOnlySentEventsOlderThanSevenDays) {
  queue(5);
  exec("UPDATE telemetry_events SET sent = 1, created_at = datetime('now', '-8 days') WHERE event_type = 'e000'");
  // One minute inside the limit: close enough to test the boundary, with room for the time the
  // test takes to run.
  exec(
      "UPDATE telemetry_events SET sent = 1, created_at = datetime('now', '-7 days', '+1 minute') "
      "WHERE event_type = 'e001'");
  exec("UPDATE telemetry_events SET sent = 1 WHERE event_type = 'e002'");
  exec("UPDATE telemetry_events SET created_at = datetime('now', '-30 days') WHERE event_type = 'e003'");
  {
    auto db = t.db->lock();
    ASSERT_TRUE(db::telemetry::cleanup_old_events(**db, 7).ok());
  }
  std::vector<std::string> left;
  for (const auto& r : rows()) left.push_back(r.event_type);
  EXPECT_EQ(left, (std::vector<std::string>{"e001", "e002", "e003", "e004"}));

  // The old unsent event still goes out.
  t.ok("flush_telemetry");
  ASSERT_EQ(uploads().size(), 1u);
  Json events = Json::parse(uploads()[0].body)["events"];
  ASSERT_EQ(events.size(), 2u);
  // Both unsent events go out, the earlier queued one first.
  EXPECT_EQ(events[0]["event_type"], "e003");
}

// The first upload comes after the first delay and is not followed by a clean-up; each
// periodic upload comes a full interval after the previous cycle and is.
TEST_F(Telemetry, SchedulerUploadsThenCleansAfterEachPeriodicUpload) {
  queue(2);
  // This row is already due for deletion, so its presence or absence shows whether a clean-up has
  // run.
  exec("UPDATE telemetry_events SET sent = 1, created_at = datetime('now', '-8 days') WHERE event_type = 'e000'");
  // Read before the scheduler starts, so the measured gap cannot come out shorter than the real
  // delay.
  auto started = std::chrono::steady_clock::now();
  start_telemetry_scheduler(t.app.tasks(), t.db, TelemetrySchedule{100ms, 2000ms});

  ASSERT_TRUE(server.wait_for_requests(1, 3s));
  EXPECT_GE(uploads()[0].received_at - started, 100ms);
  EXPECT_EQ(Json::parse(uploads()[0].body)["events"][0]["event_type"], "e001");
  // Leaves time for a wrong clean-up to show, yet stays far below the 2000 ms interval.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rows().size(), 2u) << "cleaned up after the first upload";

  // An empty queue sends nothing, so the periodic cycle needs a new event before its request can
  // be observed.
  queue(1, "p");
  ASSERT_TRUE(server.wait_for_requests(2, 5s));
  EXPECT_GE(uploads()[1].received_at - uploads()[0].received_at, 2000ms);
  EXPECT_EQ(Json::parse(uploads()[1].body)["events"][0]["event_type"], "p000");
  // The clean-up follows the upload, so receiving the request does not mean the row is gone yet.
  // Polls until three rows become two, for at most 3 s.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (rows().size() != 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::vector<std::string> left;
  for (const auto& r : rows()) left.push_back(r.event_type);
  EXPECT_EQ(left, (std::vector<std::string>{"e001", "p000"}));
}

TEST_F(Telemetry, SchedulerDelaysComeFromTheEnvironment) {
  ServiceEnv delays;
  // The default first delay of 5000 ms would outlast the 3 s wait below, so an upload in time
  // proves the variable was read. The long interval keeps a second cycle out of the test.
  delays.set("CANTRELA_TELEMETRY_FIRST_DELAY_MS", "50").set("CANTRELA_TELEMETRY_INTERVAL_MS", "600000");
  queue(1);
  start_telemetry_scheduler(t.app.tasks(), t.db);
  EXPECT_TRUE(server.wait_for_requests(1, 3s));
}

// An unset or empty variable silently gives the default, and "0" is a valid delay. A negative,
// fractional or suffixed value gives the default with a complaint: "5s" becomes 5000, not 5. Each
// variable is judged on its own.
TEST(TelemetrySchedule, EnvironmentValues) {
  struct Case {
    const char* first;
    const char* interval;
    long long first_ms, interval_ms;
    bool complaint;
  } cases[] = {
      {nullptr, nullptr, 5000, 300000, false}, {"8000", "250", 8000, 250, false},    {"0", "", 0, 300000, false},
      {"-1", "1.5", 5000, 300000, true},       {"5s", "300000", 5000, 300000, true},
  };
  for (const auto& c : cases) {
    ServiceEnv env;
    if (c.first) env.set("CANTRELA_TELEMETRY_FIRST_DELAY_MS", c.first);
    if (c.interval) env.set("CANTRELA_TELEMETRY_INTERVAL_MS", c.interval);
    Capture printed(Capture::Err);
    TelemetrySchedule s = telemetry_schedule_from_env();
    std::string err = printed.text();
    EXPECT_EQ(s.first_delay.count(), c.first_ms) << (c.first ? c.first : "-");
    EXPECT_EQ(s.interval.count(), c.interval_ms) << (c.interval ? c.interval : "-");
    // The prefix fits both variable names, so a complaint about either one counts.
    EXPECT_EQ(err.find("[telemetry] CANTRELA_TELEMETRY_") != std::string::npos, c.complaint) << err;
  }
}

}  // namespace
