// The action log, the crash handler and the commands around the pending crash report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "base/build_info.hpp"
#include "crash_report/action_log.hpp"
#include "crash_report/crash_data.hpp"
#include "crash_report/panic_hook.hpp"
#include "support/fake_server.hpp"
#include "support/service_env.hpp"
#include "support/test_app.hpp"

using namespace cantrela;
using namespace std::chrono_literals;
using cantrela::testing::Capture;
using cantrela::testing::FakeServer;
using cantrela::testing::read_file;
using cantrela::testing::RefusingPort;
using cantrela::testing::ServiceEnv;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
using cantrela::testing::write_file;
namespace fake = cantrela::testing;
namespace fs = std::filesystem;

namespace {

// Used with regex_match, so the whole text must fit: the offset is spelled +00:00, not Z, and a
// fraction of a second is either absent or has exactly 3, 6 or 9 digits. 10:00:00.123+00:00 fits,
// 10:00:00.12+00:00 does not.
const std::regex kRfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

// Puts the panic hook of the test back as it was.
class HookScope {
 public:
  // The hook in place is learned from what set_panic_hook hands back when another is set. So the
  // default goes in for a moment to get the current one out, and the second call puts it straight
  // back.
  HookScope() {
    saved_ = set_panic_hook(default_panic_hook);
    set_panic_hook(saved_);
  }
  // Tests declare the scope after the TestApp, so this runs before the app and its action log are
  // destroyed.
  ~HookScope() { set_panic_hook(saved_); }

 private:
  PanicHook saved_;
};

// Leaves the log as a failed task would: the exception passes through the scope of the guard,
// whose release during unwinding marks the lock as poisoned. The exception itself is swallowed
// here, and a later lock() answers with an error instead of the log.
void poison(Guarded<ActionLog>& log) {
  try {
    auto g = log.lock();
    throw std::runtime_error("falha com o log em uso");
  } catch (const std::runtime_error&) {
  }
}

// Reads from disk rather than through check_crash_report, which deletes what it cannot read and so
// would hide a badly written report.
Json read_report(const TempHome& home) { return Json::parse(read_file(home.app_dir() + "/crash_report.json")); }

bool exists(const std::string& path) { return fs::exists(path); }

// ---- action log ----

TEST(ActionLog, KeepsTheLastFiftyOldestFirst) {
  TempHome home;
  TestApp t(/*with_db=*/false);
  // One more than the log holds, so a1 is pushed out and the entry for a given i ends up at index
  // i - 2: a2 at 0, a51 at 49. The details take every form the command accepts: absent, null and
  // text.
  for (int i = 1; i <= 51; ++i) {
    Json args = {{"action", "a" + std::to_string(i)}};
    if (i == 50) args["details"] = nullptr;
    if (i == 51) args["details"] = "{}";
    if (i == 2) args["details"] = R"({"tab":"bible"})";
    EXPECT_EQ(t.ok("log_action", args), nullptr);
  }
  // The lock is held from here to the end of the test, so no further log_action may be called
  // below.
  auto log = t.action_log->lock();
  const auto& entries = (*log)->entries;
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().action, "a2");
  EXPECT_EQ(entries.front().details, R"({"tab":"bible"})");
  // Index 47 is a49, logged with no details at all, and that is stored as empty text.
  EXPECT_EQ(entries[47].details, "");
  EXPECT_EQ(entries.back().action, "a51");
  EXPECT_EQ(entries.back().details, "{}");
  for (const auto& e : entries) EXPECT_TRUE(std::regex_match(e.timestamp, kRfc3339)) << e.timestamp;
}

// A poisoned log is an ordinary error reply for log_action, with the reason from the lock after
// the prefix. The crash handler treats the same state differently and writes its report without
// actions.
TEST(ActionLog, BrokenLogIsAnswered) {
  TestApp t(/*with_db=*/false);
  poison(*t.action_log);
  EXPECT_EQ(t.error("log_action", {{"action", "sync_songs"}}),
            "Erro ao acessar action log: poisoned lock: another task failed inside");
}

// ---- crash handler ----

TEST(CrashHandler, FailureInATaskWritesTheReportAndTheProgramGoesOn) {
  TempHome home;
  TestApp t;
  HookScope scope;
  // A promise cannot be copied, while a stored hook may need to be, so the lambda holds a shared
  // pointer to it.
  auto chained = std::make_shared<std::promise<PanicInfo>>();
  set_panic_hook([chained](const PanicInfo& i) { chained->set_value(i); });  // the handler before ours
  // Must come after the line above: the crash handler keeps the hook it finds in place and calls
  // it once its own work is done. That is why a ready future below means that the message is
  // printed and the report is on disk.
  register_panic_hook(t.action_log);
  t.ok("log_action", {{"action", "select_song"}, {"details", R"({"title":"Aleluia","collection":"CIA"})"}});
  t.ok("log_action", {{"action", "sync_songs"}});

  // Filled inside the task and read by the test afterwards. Waiting on the future orders the two,
  // and keeps this variable alive while the task uses it.
  std::source_location where;
  Capture printed(Capture::Err);
  t.pool.spawn([&where] {
    where = std::source_location::current();
    // The location is passed explicitly so that the test knows the exact file, line and column the
    // report must name, without writing numbers down that shift with each edit.
    fatal("índice fora do intervalo", where);
  });
  auto future = chained->get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  std::string err = printed.text();
  EXPECT_EQ(future.get().message, "índice fora do intervalo");

  // The details are the message, then " at ", then file:line:column. The same text goes to stderr
  // and into error_details.
  std::string details = "índice fora do intervalo at " + std::string(where.file_name()) + ":" +
                        std::to_string(where.line()) + ":" + std::to_string(where.column());
  EXPECT_EQ(err, "[crash_report] Panic capturado: " + details + "\n");
  Json r = read_report(home);
  EXPECT_EQ(r["error_message"], "índice fora do intervalo");
  EXPECT_EQ(r["error_details"], details);
  EXPECT_EQ(r["phase"], "zarn-panic");
  EXPECT_EQ(r["app_version"], "0.3.2");
  EXPECT_EQ(r["os_info"], "linux x86_64");
  // Both actions logged before the failure are in the report, oldest first, and the one logged
  // without details carries empty text.
  ASSERT_EQ(r["action_log"].size(), 2u);
  EXPECT_EQ(r["action_log"][0]["action"], "select_song");
  EXPECT_EQ(r["action_log"][1]["details"], "");

  // A second task on the same pool has to run to its end, which shows that the failure stayed
  // inside its own task.
  std::promise<void> next;
  t.pool.spawn([&next] { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(t.ok("check_crash_report")["report_id"], r["report_id"]);
}

TEST(CrashHandler, FailureInACommandIsAnsweredAndRecorded) {
  TempHome home;
  TestApp t;
  HookScope scope;
  // An empty hook goes in first, so the one the crash handler chains to does nothing and the test
  // sees only the handler's own effects.
  set_panic_hook([](const PanicInfo&) {});
  register_panic_hook(t.action_log);
  // Makes database access fail from inside the command. fatal runs the panic hook and then
  // unwinds, so one failure gives both a written report and an error reply.
  g_db_fault_for_tests = [](const std::string&) { fatal("falha simulada"); };
  Capture printed(Capture::Err);
  std::string reply = t.error("track_event", {{"eventType", "x"}});
  printed.text();
  // The fault is a global, so it is cleared before the checks. Left set, it would fail the
  // database access of whatever runs next.
  g_db_fault_for_tests = nullptr;
  EXPECT_EQ(reply, "Erro interno: falha simulada");
  EXPECT_EQ(read_report(home)["error_message"], "falha simulada");
  EXPECT_EQ(t.ok("get_platform"), "linux-x86_64");
}

// With no database opened, the data folder of the fresh home does not exist. The crash handler
// prints its line and calls the earlier hook as usual, but does not create the folder;
// report_boot_error does.
TEST(CrashHandler, WithoutTheDataFolderNothingIsWritten) {
  TempHome home;
  TestApp t(/*with_db=*/false);
  HookScope scope;
  std::promise<void> chained;
  set_panic_hook([&chained](const PanicInfo&) { chained.set_value(); });
  register_panic_hook(t.action_log);
  Capture printed(Capture::Err);
  t.pool.spawn([] { fatal("sem pasta"); });
  ASSERT_EQ(chained.get_future().wait_for(5s), std::future_status::ready);
  std::string err = printed.text();
  // rfind from position 0 asks whether the text begins so. The rest is the location of the fatal
  // call above, which the test does not pin down.
  EXPECT_EQ(err.rfind("[crash_report] Panic capturado: sem pasta at ", 0), 0u) << err;
  EXPECT_FALSE(exists(home.app_dir()));
}

// A busy or broken log never holds up a report: it is written with no actions.
TEST(CrashHandler, BusyOrBrokenActionLogGivesAnEmptyList) {
  // Both writers of a report are tried against both states of the log, four runs in all, each with
  // a new home, app and promise, because a promise can be set only once.
  enum class LogState { Busy, Broken };
  enum class Writer { CrashHandler, BootError };
  for (LogState state : {LogState::Busy, LogState::Broken}) {
    for (Writer writer : {Writer::CrashHandler, Writer::BootError}) {
      TempHome home;
      TestApp t;
      HookScope scope;
      std::promise<void> chained;
      set_panic_hook([&chained](const PanicInfo&) { chained.set_value(); });
      register_panic_hook(t.action_log);
      t.ok("log_action", {{"action", "sync_songs"}});

      // Two signals in opposite directions: held tells the test that the log is locked, release
      // tells the holder to let go.
      std::promise<void> release, held;
      std::thread holder;
      if (state == LogState::Busy) {
        holder = std::thread([&] {
          auto g = t.action_log->lock_anyway();
          held.set_value();
          release.get_future().wait();
        });
        // Without this wait the report could be written before the holder has the lock, and the
        // log would be neither busy nor empty.
        held.get_future().wait();
      } else {
        poison(*t.action_log);
      }

      Capture printed(Capture::Err);
      if (writer == Writer::CrashHandler) {
        t.pool.spawn([] { fatal("com o log ocupado"); });
        EXPECT_EQ(chained.get_future().wait_for(5s), std::future_status::ready);
      } else {
        // The command is answered while the holder still has the lock, since release is set only
        // further down. A writer that waited for the log would hang here.
        EXPECT_EQ(t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "com o log ocupado"}}), nullptr);
      }
      printed.text();
      // Only the busy runs started a thread. It has to be released and joined before the scope
      // ends, because destroying a std::thread that is still joinable terminates the program.
      if (holder.joinable()) {
        release.set_value();
        holder.join();
      }
      Json r = read_report(home);
      EXPECT_EQ(r["error_message"], "com o log ocupado");
      // sync_songs was logged before, so an empty list means that the log was skipped, not that
      // there was nothing in it. On failure the two digits name the run: 10 is a broken log with
      // the crash handler.
      EXPECT_EQ(r["action_log"], Json::array()) << static_cast<int>(state) << static_cast<int>(writer);
    }
  }
}

// A thread of its own whose failure nothing catches: the report is written before the
// process ends.
TEST(CrashHandlerDeathTest, FailureOnAThreadOfItsOwnIsRecordedBeforeTheProcessEnds) {
  TempHome home;
  // The crash handler does not create the folder, so without this no report would be written.
  ASSERT_TRUE(make_dirs(home.app_dir()).ok());
  // Plain function pointers are enough, as the lambdas capture nothing. A fatal carries its
  // location into the message; an exception thrown directly has none and is reported as
  // <unknown>:0:0.
  struct Case {
    void (*fail)();
    const char* message;
    const char* stderr_pattern;
  } cases[] = {
      {[] { fatal("linha quebrou"); }, "linha quebrou",
       "\\[crash_report\\] Panic capturado: linha quebrou at .+:[0-9]+:[0-9]+"},
      {[] { throw std::runtime_error("exceção perdida"); }, "exceção perdida",
       "\\[crash_report\\] Panic capturado: exceção perdida at <unknown>:0:0"},
  };
  for (const auto& c : cases) {
    // The statement runs in a child process, so the terminate handler and the panic hook set there
    // do not touch the test process, and no HookScope is needed. The parent checks exit code 101
    // and matches the pattern against the child's stderr.
    EXPECT_EXIT(
        {
          install_terminate_handler();
          register_panic_hook(std::make_shared<Guarded<ActionLog>>());
          std::thread(c.fail).join();
        },
        ::testing::ExitedWithCode(101), c.stderr_pattern);
    // Memory of the child is gone, but the file it wrote stays, so the report can be read here.
    Json r = read_report(home);
    EXPECT_EQ(r["error_message"], c.message);
    EXPECT_EQ(r["phase"], "zarn-panic");
    // Cleared so that the second case cannot pass on the report of the first.
    fs::remove(home.app_dir() + "/crash_report.json");
  }
}

// ---- report_boot_error ----

TEST(ReportBootError, CreatesTheFolderAndWritesThePrettyReport) {
  TempHome home;
  TestApp t(/*with_db=*/false);
  t.ok("log_action", {{"action", "navigate_tab"}, {"details", R"({"tab":"bible"})"}});
  Capture printed(Capture::Err);
  // A null stack counts as no stack, so error_details repeats the message in the text below.
  EXPECT_EQ(t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "Falha ao iniciar"}, {"stack", nullptr}}),
            nullptr);
  EXPECT_EQ(printed.text(), "[crash_report] Boot error registrado: Falha ao iniciar (bootstrap)\n");

  std::string text = read_file(home.app_dir() + "/crash_report.json");
  Json r = Json::parse(text);
  // The times and the id differ on each run, so they are copied from the log and the report into
  // the expected text. Their form is checked separately at the end.
  std::string entry_time = (*t.action_log->lock())->entries[0].timestamp;
  // The file as it reads, line by line.
  // clang-format off
  std::string expected = "{\n"
                         "  \"report_id\": \"" + r["report_id"].get<std::string>() + "\",\n"
                         "  \"error_message\": \"Falha ao iniciar\",\n"
                         "  \"error_details\": \"Falha ao iniciar\",\n"
                         "  \"action_log\": [\n"
                         "    {\n"
                         "      \"action\": \"navigate_tab\",\n"
                         "      \"details\": \"{\\\"tab\\\":\\\"bible\\\"}\",\n"
                         "      \"timestamp\": \"" + entry_time + "\"\n"
                         "    }\n"
                         "  ],\n"
                         "  \"os_info\": \"linux x86_64\",\n"
                         "  \"timestamp\": \"" + r["timestamp"].get<std::string>() + "\",\n"
                         "  \"app_version\": \"0.3.2\",\n"
                         "  \"phase\": \"bootstrap\"\n"
                         "}";
  // clang-format on
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(std::regex_match(r["timestamp"].get<std::string>(), kRfc3339));
  // The form of a random UUID: the third group starts with the version digit 4, the fourth with 8,
  // 9, a or b for the variant.
  EXPECT_TRUE(std::regex_match(r["report_id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

// A given stack goes into error_details in place of the message. There is one report file, so the
// second report takes the place of the first and has an id of its own.
TEST(ReportBootError, StackBecomesTheDetailsAndALaterReportReplaces) {
  TempHome home;
  TestApp t(/*with_db=*/false);
  Capture printed(Capture::Err);
  t.ok("report_boot_error", {{"phase", "bootstrap"}, {"message", "primeiro"}});
  Json first = read_report(home);
  t.ok("report_boot_error", {{"phase", "plixo-render"}, {"message", "segundo"}, {"stack", "Error: segundo\n  at App"}});
  printed.text();
  Json second = read_report(home);
  EXPECT_NE(second["report_id"], first["report_id"]);
  EXPECT_EQ(second["error_message"], "segundo");
  EXPECT_EQ(second["error_details"], "Error: segundo\n  at App");
  EXPECT_EQ(second["phase"], "plixo-render");
  EXPECT_EQ(second["action_log"], Json::array());
  // Even in the indented file an empty list stays on one line as [], not spread over two.
  EXPECT_NE(read_file(home.app_dir() + "/crash_report.json").find("\n  \"action_log\": [],\n"), std::string::npos);
}

TEST(ReportBootError, FailuresAreAnswered) {
  {
    TempHome home;
    TestApp t(/*with_db=*/false);
    write_file(home.path() + "/arquivo", "x");
    ServiceEnv env;
    // The home is a regular file here, so no folder can be made below it, and the system's reason
    // ends up in the reply.
    env.set("HOME", home.path() + "/arquivo");
    EXPECT_EQ(t.error("report_boot_error", {{"phase", "bootstrap"}, {"message", "m"}}),
              "Erro ao criar diretório do crash report: Not a directory (os error 20)");
  }
  {
    TempHome home;
    TestApp t(/*with_db=*/false);
    // A folder with something in it sits where the report belongs. The app folder itself is fine,
    // so the first step passes and the failure comes from writing.
    fs::create_directories(home.app_dir() + "/crash_report.json/x");
    EXPECT_EQ(t.error("report_boot_error", {{"phase", "bootstrap"}, {"message", "m"}}),
              "Erro ao gravar boot error: Is a directory (os error 21)");
    EXPECT_EQ(fs::directory_iterator(home.app_dir())->path().filename(), "crash_report.json")
        << "a temporary file was left behind";
  }
}

// ---- check, dismiss, send ----

const char* kStoredReport =
    R"({"timestamp":"2025-03-02T10:00:00+00:00","report_id":"r-1","error_message":"falhou",)"
    R"("error_details":"falhou at src/x.cpp:1:2","action_log":[{"action":"navigate_tab",)"
    R"("details":"{\"tab\":\"bible\"}","timestamp":"2025-03-02T09:59:00.123+00:00","extra":1}],)"
    R"("os_info":"linux x86_64","extra":true})";

// kStoredReport as the commands give it back: report_id comes first, timestamp moves behind
// os_info, both unknown "extra" keys are dropped, and the missing app_version and phase appear as
// null. It is compared as text, so key order counts.
const char* kReportAsAnswered =
    R"({"report_id":"r-1","error_message":"falhou","error_details":"falhou at src/x.cpp:1:2",)"
    R"("action_log":[{"action":"navigate_tab","details":"{\"tab\":\"bible\"}",)"
    R"("timestamp":"2025-03-02T09:59:00.123+00:00"}],"os_info":"linux x86_64",)"
    R"("timestamp":"2025-03-02T10:00:00+00:00","app_version":null,"phase":null})";

class CrashReports : public ::testing::Test {
 protected:
  // Runs after the app has been constructed, so these tests rely on the webhook address being
  // looked up when a report is sent, not when the app starts.
  void SetUp() override { env.set("CANTRELA_WEBHOOK_URL", server.url()); }
  std::string file() const { return home.app_dir() + "/crash_report.json"; }

  // Members are built in this order and destroyed in reverse, so the app is gone before the server
  // and the home it works with.
  TempHome home;
  FakeServer server;
  ServiceEnv env;
  TestApp t;
};

TEST_F(CrashReports, CheckAnswersTheReportInItsOrderWithAbsentValuesAsNull) {
  EXPECT_EQ(t.ok("check_crash_report"), nullptr);
  write_file(file(), kStoredReport);
  // Compared as text rather than as Json, to pin the order of the keys as well as the values.
  EXPECT_EQ(t.ok("check_crash_report").dump(), kReportAsAnswered);
  EXPECT_TRUE(exists(file()));
}

TEST_F(CrashReports, CheckDeletesAnUnreadableReport) {
  Json full = Json::parse(kStoredReport);
  // Both helpers work on a copy, so each case differs from the valid report in exactly one key.
  auto without = [&](const char* key) {
    Json j = full;
    j.erase(key);
    return j.dump();
  };
  auto with = [&](const char* key, Json value) {
    Json j = full;
    j[key] = std::move(value);
    return j.dump();
  };
  std::string dup = full.dump();
  // A Json object cannot hold a key twice, so the second report_id is put into the text just
  // before the closing brace.
  dup.insert(dup.size() - 1, R"(,"report_id":"r-2")");
  std::string bad_utf8 = full.dump();
  // Turns the first letter of the message into the byte 0xff, which never occurs in valid UTF-8;
  // the structure around it stays intact.
  bad_utf8.replace(bad_utf8.find("falhou"), 1, "\xff");
  // The first case is cut off just as the key error_message opens. Absent app_version and phase
  // are allowed, as the stored report shows, but a wrong type is not, and os_info may not be null.
  // The last two cases break a single action: no details, then a number for details.
  const std::string cases[] = {
      std::string(kStoredReport).substr(0, 60),
      "",
      "nada",
      "[]",
      dup,
      bad_utf8,
      without("report_id"),
      without("action_log"),
      without("timestamp"),
      with("phase", 3),
      with("app_version", false),
      with("os_info", nullptr),
      with("action_log", Json::object()),
      with("action_log", Json::array({{{"action", "a"}, {"timestamp", "t"}}})),
      with("action_log", Json::array({{{"action", "a"}, {"details", 1}, {"timestamp", "t"}}})),
  };
  for (const auto& text : cases) {
    // Written anew for each case, since the check before it has deleted the file.
    write_file(file(), text);
    EXPECT_EQ(t.ok("check_crash_report"), nullptr) << text;
    EXPECT_FALSE(exists(file())) << text;
  }
}

TEST_F(CrashReports, CheckLeavesWhatIsNotAFileAloneAndDismissAnswersItsFailure) {
  // A folder at the report's path is no report to check_crash_report, which answers null and
  // leaves it there. Dismissing does try to remove it and passes on the system's error.
  fs::create_directories(file() + "/x");
  EXPECT_EQ(t.ok("check_crash_report"), nullptr);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(t.error("dismiss_crash_report"), "Erro ao remover crash report: Is a directory (os error 21)");
}

TEST_F(CrashReports, DismissIsNoErrorWithoutAReport) {
  write_file(file(), kStoredReport);
  EXPECT_EQ(t.ok("dismiss_crash_report"), nullptr);
  EXPECT_FALSE(exists(file()));
  // The first call removed the file, so this one finds nothing and still succeeds: the wanted
  // state is already reached.
  EXPECT_EQ(t.ok("dismiss_crash_report"), nullptr);
}

// Every failed send keeps the report exactly as it was.
TEST_F(CrashReports, FailedSendKeepsTheReport) {
  RefusingPort refusing;
  write_file(file(), kStoredReport);
  struct Case {
    std::optional<fake::Reply> reply;  // none: the webhook's port refuses connections
    const char* error;                 // whole text, or its beginning when it ends with ": "
  } cases[] = {
      {fake::Reply::json("{}", 404), "Webhook retornou status 404 Not Found"},
      {fake::Reply::json("{}", 500), "Webhook retornou status 500 Internal Server Error"},
      {fake::Reply::json("{}", 503), "Webhook retornou status 503 Service Unavailable"},
      {[] {
         fake::Reply r;
         r.close_without_answer = true;
         return r;
       }(),
       "Falha ao enviar crash report: "},
      {std::nullopt, "Falha ao enviar crash report: "},
  };
  for (const auto& c : cases) {
    ServiceEnv case_env;
    if (c.reply) server.on("POST", "/webhook/crash-report", *c.reply);
    else case_env.set("CANTRELA_WEBHOOK_URL", refusing.url());
    std::string e = t.error("send_crash_report");
    std::string expected = c.error;
    // Where the expected text ends in a space, only the beginning is fixed, as the rest comes from
    // the network failure. It must still be there: a bare prefix with no reason fails the second
    // check.
    if (expected.back() == ' ') {
      EXPECT_EQ(e.rfind(expected, 0), 0u) << e;
      EXPECT_GT(e.size(), expected.size()) << e;
    } else {
      EXPECT_EQ(e, expected);
    }
    // Compared as raw text: a send that parsed and rewrote the report would change its key order
    // and lose the "extra" keys.
    EXPECT_EQ(read_file(file()), kStoredReport);
  }
}

TEST_F(CrashReports, SentReportIsGone) {
  // 204 with an empty body counts as success: the status decides, and no answer text is needed.
  server.on("POST", "/webhook/crash-report", fake::Reply::json("", 204));
  write_file(file(), kStoredReport);
  EXPECT_EQ(t.ok("send_crash_report"), nullptr);
  EXPECT_FALSE(exists(file()));
  EXPECT_EQ(t.ok("check_crash_report"), nullptr);
  EXPECT_EQ(t.error("send_crash_report"), "Nenhum crash report encontrado");

  auto sent = server.requests("POST", "/webhook/crash-report");
  // The second send found no report and stopped before the network, so the server saw one request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  std::string id = Json::parse(sent[0].body)["installation_id"];
  // The stored report has no version, so the payload leads with that of the running program while
  // the report inside keeps its null. The timestamp is a bare number, not a string.
  EXPECT_EQ(sent[0].body, R"({"installation_id":")" + id + R"(","app_version":"0.3.2","build_timestamp":)" +
                              std::to_string(*build_timestamp()) + R"(,"report":)" + kReportAsAnswered + "}");
  // The id is not known beforehand, so it is taken from the payload and then compared with the one
  // kept in the database settings.
  EXPECT_EQ(t.ok("init_database")["settings"]["installation_id"], id);
}

TEST_F(CrashReports, AReportWrittenDuringTheSendStaysPending) {
  Json newer = Json::parse(kStoredReport);
  newer["report_id"] = "r-2";
  // The handler runs while the send is waiting for its answer, so r-2 is on disk by the time
  // success arrives. Removing the file without regard to its content would lose a report that
  // nobody has sent.
  server.on_call("POST", "/webhook/crash-report", [&](const fake::Request&) {
    write_file(file(), newer.dump());  // another failure while the first report is on its way
    return fake::Reply::json("{}");
  });
  write_file(file(), kStoredReport);
  EXPECT_EQ(t.ok("send_crash_report"), nullptr);
  EXPECT_EQ(Json::parse(server.requests()[0].body)["report"]["report_id"], "r-1");
  EXPECT_EQ(read_file(file()), newer.dump());
}

TEST_F(CrashReports, TheReportsOwnVersionLeadsThePayload) {
  server.on("POST", "/webhook/crash-report", fake::Reply::json("{}"));
  Json report = Json::parse(kStoredReport);
  // Differs from the running 0.3.2 on purpose. A report may be sent after an update, and the
  // payload has to name the version that failed.
  report["app_version"] = "0.3.1";
  report["phase"] = "zarn-panic";
  write_file(file(), report.dump());
  t.ok("send_crash_report");
  Json body = Json::parse(server.requests()[0].body);
  EXPECT_EQ(body["app_version"], "0.3.1");
  EXPECT_EQ(body["report"]["app_version"], "0.3.1");
  EXPECT_EQ(body["report"]["phase"], "zarn-panic");
}

TEST_F(CrashReports, UnreadableReportOrBrokenDatabaseStopsTheSend) {
  write_file(file(), "{\"report_id\":");
  std::string e = t.error("send_crash_report");
  EXPECT_EQ(e.rfind("Erro ao deserializar crash report: ", 0), 0u) << e;
  // Unlike check_crash_report, a send that cannot read the report leaves the file in place.
  EXPECT_TRUE(exists(file()));

  write_file(file(), kStoredReport);
  // Poisons the database lock the way poison does for the log, by letting an exception unwind past
  // the guard.
  try {
    auto db = t.db->lock();
    throw std::runtime_error("falha com o banco em uso");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(t.error("send_crash_report"), "Erro ao acessar banco: poisoned lock: another task failed inside");
  EXPECT_TRUE(exists(file()));
  // Neither failure got as far as the network: the report is parsed and the database locked before
  // anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
