// The command table, argument decoding, the start-up commands and the failure mechanism.
#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <vector>

#include "base/build_info.hpp"
#include "base/task_pool.hpp"
#include "support/test_app.hpp"

using namespace cantrela;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;

// A duplicate would leave the table at 43 entries but shrink the set to 42, so checking both sizes
// shows that no name is registered twice.
TEST(CommandTable, ExactlyTheFortyThreeNames) {
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& c : command_table()) {
    names.insert(c.name);
    // The comparison yields 0 or 1, so this counts the entries marked Runs::Task.
    tasks += c.runs == Runs::Task;
  }
  EXPECT_EQ(names.size(), 43u);
  EXPECT_EQ(command_table().size(), 43u);
  EXPECT_EQ(tasks, 13);
}

// An empty optional from call() means that no command has that name. A known command that fails
// still gives a value, with ok set to false, so has_value() alone separates the two. Nothing is
// trimmed, case-folded or matched by prefix.
TEST(Dispatcher, NamesMatchByteForByte) {
  TempHome home;
  TestApp t;
  for (const char* name : {"Init_database", " init_database", "init_database ", "init", "INIT_DATABASE", ""}) {
    EXPECT_FALSE(t.call(name).has_value()) << '"' << name << '"';
  }
  EXPECT_TRUE(t.call("init_database").has_value());
}

TEST(InitDatabase, FreshLibrary) {
  TempHome home;
  TestApp t;
  Json r = t.ok("init_database");
  // Comparing the dumped text pins the order of the keys as well as their values. That order is
  // not alphabetical (autoSyncEnabled comes last), so the reply has to keep the order in which its
  // keys were inserted.
  EXPECT_EQ(r.dump(),
            R"({"collections":[{"name":"Avulsos","song_count":0},{"name":"CIA","song_count":0},)"
            R"({"name":"Coletânea","song_count":0}],"settings":{},"lastSyncAt":null,"autoSyncEnabled":true})");
}

// Only the exact text "false" turns automatic sync off. Other spellings, a leading space and the
// empty text all read as true, as does a library with no such row.
TEST(InitDatabase, SyncStatusReadFromSettings) {
  TempHome home;
  TestApp t;
  struct Case {
    const char* auto_sync;
    bool expected;
  } cases[] = {{"false", false}, {"true", true}, {"FALSE", true}, {"False", true}, {" false", true}, {"", true}};
  for (const auto& c : cases) {
    // Every round writes to the same key, so each value replaces the one before it and a single
    // TestApp serves all cases.
    t.ok("save_setting", {{"key", "auto_sync_enabled"}, {"value", c.auto_sync}});
    EXPECT_EQ(t.ok("init_database")["autoSyncEnabled"], c.expected) << c.auto_sync;
  }
  // A stored empty text comes back as "", not as null; null is the answer when no row exists, as
  // in a fresh library.
  t.ok("save_setting", {{"key", "last_sync_at"}, {"value", ""}});
  EXPECT_EQ(t.ok("init_database")["lastSyncAt"], "");
  // This command takes a JSON boolean but stores the text "true" or "false" under the same key
  // that save_setting wrote above, so both ways of setting it must agree.
  t.ok("set_auto_sync_enabled", {{"enabled", false}});
  Json r = t.ok("init_database");
  EXPECT_EQ(r["settings"]["auto_sync_enabled"], "false");
  EXPECT_EQ(r["autoSyncEnabled"], false);
  t.ok("set_auto_sync_enabled", {{"enabled", true}});
  EXPECT_EQ(t.ok("init_database")["settings"]["auto_sync_enabled"], "true");
}

TEST(SaveSetting, AnyKeyTextValueOnly) {
  TempHome home;
  TestApp t;
  EXPECT_EQ(t.ok("save_setting", {{"key", "theme"}, {"value", "light"}}), nullptr);
  t.ok("save_setting", {{"key", "theme"}, {"value", "dark"}});
  // The empty string is a key like any other and gets its own row.
  t.ok("save_setting", {{"key", ""}, {"value", "vazio"}});
  Json settings = t.ok("init_database")["settings"];
  EXPECT_EQ(settings["theme"], "dark");
  EXPECT_EQ(settings[""], "vazio");
  // Three saves leave two rows, because the second "theme" replaced the first.
  EXPECT_EQ(settings.size(), 2u);

  // A number is refused instead of being turned into the text "1", and null is refused as well.
  // The error must name the key in backticks.
  std::string e = t.error("save_setting", {{"key", "songTitleSize"}, {"value", 1}});
  EXPECT_NE(e.find("`value`"), std::string::npos) << e;
  e = t.error("save_setting", {{"key", "songTitleSize"}, {"value", nullptr}});
  EXPECT_NE(e.find("`value`"), std::string::npos) << e;
  // The decoder refuses before anything is written, so neither rejected call leaves a row.
  EXPECT_FALSE(t.ok("init_database")["settings"].contains("songTitleSize"));
}

TEST(SaveSetting, UnreadableRowFailsTheWholeRead) {
  TempHome home;
  TestApp t;
  {
    // The inner block releases the lock before init_database needs the same database.
    auto db = t.db->lock();
    // x'00' is an SQLite blob literal, and a blob stays a blob whatever the column's declared
    // type, which is how a value that is not text gets in. The INSERT names no columns, so it
    // relies on the table having exactly key and value, in that order.
    ASSERT_TRUE((*db)->exec("INSERT INTO settings VALUES ('x', x'00')").ok());
  }
  // Column indexes count from zero, so index 1 is the value, read after the key. One bad row fails
  // the whole command; it is not skipped.
  EXPECT_EQ(t.error("init_database"), "Erro ao ler setting: Invalid column type Blob at index: 1, name: value");
}

// Decoder outcomes: absent (the default applies), a value, or the argument error naming the key.
TEST(Decoder, ArgumentKinds) {
  TempHome home;
  TestApp t;
  // The rows mark the edges of each kind. A limit of 4294967295 (2^32 - 1) decodes and 4294967296
  // does not; 1.0 is refused for an integer although it is whole; the text "7" is not converted to
  // an id. With title and content both missing, title is the one named. An area may be a list of
  // four numbers or an object with four keys; three of either fail, while an unknown key such as x
  // or extra is ignored.
  struct Case {
    const char* command;
    // Json turns a braced list into an object only if each element is a pair starting with a
    // string. So {{"query", 5}} is an object, while {"a.png", 3} is an array of two values. Keep
    // this in mind when adding rows.
    Json args;
    const char* bad_key;  // nullptr: decoded fine (the command then answers on its own)
  } cases[] = {
      {"search_songs", {{"query", ""}, {"category", "Todas"}, {"limit", nullptr}}, nullptr},
      {"search_songs", {{"query", ""}, {"category", "Todas"}}, nullptr},
      {"search_songs", {{"query", ""}, {"category", "Todas"}, {"limit", -1}}, "limit"},
      {"search_songs", {{"query", ""}, {"category", "Todas"}, {"limit", 1.5}}, "limit"},
      {"search_songs", {{"query", ""}, {"category", "Todas"}, {"limit", 4294967296LL}}, "limit"},
      {"search_songs", {{"query", ""}, {"category", "Todas"}, {"limit", 4294967295LL}, {"offset", 0}}, nullptr},
      {"search_songs", {{"query", 5}, {"category", "Todas"}}, "query"},
      {"add_song", {{"title", "A"}, {"content", "B"}, {"collectionName", "CIA"}, {"number", nullptr}}, nullptr},
      {"add_song", {{"title", "A"}, {"content", "B"}}, "collectionName"},
      {"add_song", {{"collectionName", "CIA"}}, "title"},
      {"add_song", {{"title", "A"}, {"content", "B"}, {"collectionName", "CIA"}, {"number", 1.0}}, "number"},
      {"add_song", {{"title", "A"}, {"content", "B"}, {"collectionName", "CIA"}, {"extra", 1}}, nullptr},
      {"update_song", {{"id", "7"}, {"newTitle", "A"}, {"content", "B"}, {"collectionName", "CIA"}}, "id"},
      {"log_action", {{"action", "abrir"}, {"details", nullptr}}, nullptr},
      {"import_images", {{"paths", {"a.png", 3}}}, "paths"},
      {"set_auto_sync_enabled", {{"enabled", "true"}}, "enabled"},
      {"project_slide",
       {{"monitor", "m"}, {"title", ""}, {"content", ""}, {"itemType", "song"}, {"titleArea", {0, 0, 100}}},
       "titleArea"},
      {"project_slide",
       {{"monitor", "m"},
        {"title", ""},
        {"content", ""},
        {"itemType", "song"},
        {"titleArea", {{"top", 0}, {"left", 0}, {"width", 100}}}},
       "titleArea"},
      {"project_slide",
       {{"monitor", "m"},
        {"title", ""},
        {"content", ""},
        {"itemType", "song"},
        {"titleArea", {0, 0, 100, 15}},
        {"contentArea", {{"top", 15}, {"left", 0}, {"width", 100}, {"height", 85}, {"x", 1}}}},
       nullptr},
      // A task with bad arguments still answers, with the argument error.
      {"import_setlist", {{"setlistId", 12}}, "setlistId"},
      {"send_feedback", {{"name", "Ana"}}, "message"},
  };
  for (const auto& c : cases) {
    auto r = t.call(c.command, c.args);
    ASSERT_TRUE(r.has_value()) << c.command;
    // rfind(text, 0) == 0 means "starts with". A command whose arguments decoded may still fail
    // for reasons of its own, so only this prefix counts as an argument error.
    bool arg_error = !r->ok && r->error.rfind("invalid args", 0) == 0;
    if (c.bad_key) {
      EXPECT_TRUE(arg_error) << c.command << " " << c.args.dump() << " -> " << r->error;
      // The backticks are part of the search, so the key must be quoted as the culprit and not
      // merely occur somewhere in the text.
      EXPECT_NE(r->error.find(std::string("`") + c.bad_key + "`"), std::string::npos) << r->error;
      EXPECT_NE(r->error.find(c.command), std::string::npos) << r->error;
    } else {
      EXPECT_FALSE(arg_error) << c.command << " " << c.args.dump() << " -> " << r->error;
    }
    // Zero would leave the caller waiting and two would answer it twice, so every path, including
    // tasks with bad arguments, must reply exactly once.
    EXPECT_EQ(t.last_reply_count->load(), 1) << c.command;
  }
}

// Objects inside the arguments (the plugin operations' options) decode with a Call of their
// own, under the same command name.
TEST(Decoder, NestedObjects) {
  // Decoding needs no database, so the app is built without one and no TempHome is required.
  TestApp t(false);
  // Runs one decoder on the given arguments and returns the text of the ArgError it throws, or ""
  // if it throws none. Other exceptions are not caught here and fail the test.
  auto error_of = [&](const Json& args, auto decode) -> std::string {
    try {
      Call c("plugin:window|set_size", args, t.app);
      decode(c);
    } catch (const ArgError& e) {
      return e.text;
    }
    return "";
  };
  // The outer Call finds the nested object and a second Call decodes its members. Because the
  // inner one knows only its own object, a missing height is reported as `height`, with no mention
  // of `value`.
  auto size = [&](Call& c) {
    Call value("plugin:window|set_size", c.object("value"), c.app());
    value.number("width");
    value.number("height");
  };
  EXPECT_EQ(error_of({{"value", {{"width", 800}, {"height", 600}}}}, size), "");
  EXPECT_EQ(
      error_of({{"value", "800x600"}}, size),
      "invalid args `value` for command `plugin:window|set_size`: invalid type: string \"800x600\", expected a map");
  EXPECT_EQ(
      error_of(Json::object(), size),
      "invalid args `value` for command `plugin:window|set_size`: command plugin:window|set_size missing required "
      "key value");
  // Members are read in order: width is present and passes, so the error is about height.
  EXPECT_EQ(error_of({{"value", {{"width", 800}}}}, size),
            "invalid args `height` for command `plugin:window|set_size`: command plugin:window|set_size missing "
            "required key height");

  // An absent key and an explicit null both give a null pointer. A value of another type, such as
  // the array below, still throws.
  auto options = [&](Call& c) { EXPECT_EQ(c.opt_object("options"), nullptr); };
  EXPECT_EQ(error_of({{"options", nullptr}}, options), "");
  EXPECT_EQ(error_of(Json::object(), options), "");
  EXPECT_NE(error_of({{"options", Json::array()}}, [](Call& c) { c.opt_object("options"); }), "");
}

TEST(Dispatcher, MissingStateIsNamedNotRun) {
  TestApp t(/*with_db=*/false);
  auto r = t.call("init_database");
  // The name is known, so there is a reply, but it is an error: the command needs the database
  // state that this app was built without.
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->error.find("state not managed"), std::string::npos);
}

TEST(InlineCommands, FixedAnswers) {
  TempHome home;
  TestApp t;
  // Arguments that a command does not declare are ignored.
  EXPECT_EQ(t.ok("cleanup_old_exe", {{"anything", 1}}), nullptr);
  Json ts = t.ok("get_build_timestamp");
  ASSERT_TRUE(ts.is_number_unsigned());
  EXPECT_EQ(ts.get<uint64_t>(), *build_timestamp());
  // This answer ties the test to a build for 64-bit x86 Linux, and the two Windows-only commands
  // below must therefore answer with their refusal.
  EXPECT_EQ(t.ok("get_platform"), "linux-x86_64");
  EXPECT_EQ(t.error("launch_and_exit", {{"exePath", "/x"}}), "launch_and_exit disponivel apenas no Windows");
  EXPECT_EQ(t.error("download_and_replace_exe", {{"url", "u"}, {"signatureUrl", "s"}}),
            "download_and_replace_exe disponivel apenas no Windows");
  // Nothing has been projected in this new app, so the current slide is null.
  EXPECT_EQ(t.ok("get_current_slide"), nullptr);
  EXPECT_EQ(t.ok("log_action", {{"action", "abrir"}}), nullptr);
}

TEST(TrackEvent, QueuesOneUnsentRowWithThePayloadUnchanged) {
  TempHome home;
  TestApp t;
  // The payload is a string that happens to hold JSON. It must be stored as that same text,
  // neither parsed nor quoted again.
  t.ok("track_event", {{"eventType", "x"}, {"payload", "{\"a\":1}"}});
  t.ok("track_event", {{"eventType", "y"}, {"payload", nullptr}});
  t.ok("track_event", {{"eventType", "z"}});
  auto db = t.db->lock();
  auto st = (*db)->prepare("SELECT event_id, event_type, payload, sent, created_at FROM telemetry_events ORDER BY id");
  std::vector<std::string> rows;
  // step() returns a result holding a bool: the star takes the bool out, which is true while there
  // is a row to read.
  while (*st->step()) {
    // 36 is the length of a hyphenated UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(st->text(0).size(), 36u);
    EXPECT_EQ(st->int64(3), 0);
    EXPECT_EQ(st->text(4).size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
    rows.push_back(st->text(1) + "=" + (st->is_null(2) ? "NULL" : st->text(2)));
  }
  // Ordering by id gives the rows in the order they were queued. A null payload and a missing one
  // both end as SQL NULL.
  EXPECT_EQ(rows, (std::vector<std::string>{"x={\"a\":1}", "y=NULL", "z=NULL"}));
}

TEST(Failure, PanicWhileHoldingTheDatabaseAnswersOnceThenPoisons) {
  TempHome home;
  TestApp t;
  std::vector<std::string> seen;
  // The hook writes to the local vector, so the previous hook has to be put back before this test
  // returns.
  auto previous = set_panic_hook([&](const PanicInfo& i) { seen.push_back(i.message); });
  // The name check limits the simulated failure to save_setting. The failure strikes while the
  // database is held, which is what poisons its lock.
  g_db_fault_for_tests = [](const std::string& command) {
    if (command == "save_setting") fatal("falha simulada");
  };
  auto r = t.call("save_setting", {{"key", "a"}, {"value", "b"}});
  // The fault function is global, so it is cleared before any further command or test can run into
  // it.
  g_db_fault_for_tests = nullptr;
  set_panic_hook(previous);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->error, "Erro interno: falha simulada");
  EXPECT_EQ(t.last_reply_count->load(), 1);
  EXPECT_EQ(seen, std::vector<std::string>{"falha simulada"});
  // The process goes on; the database lock does not.
  EXPECT_EQ(t.error("init_database"), "Erro ao acessar banco: poisoned lock: another task failed inside");
  EXPECT_EQ(t.error("track_event", {{"eventType", "x"}}),
            "Erro ao acessar banco: poisoned lock: another task failed inside");
  // This command does not use the database, so the poisoned lock does not affect it.
  EXPECT_EQ(t.ok("get_platform"), "linux-x86_64");
}

TEST(Failure, PanicInsideATaskLeavesThePoolWorking) {
  auto previous = set_panic_hook([](const PanicInfo&) {});
  TaskPool pool;
  std::promise<void> done;
  pool.spawn([] { fatal("tarefa quebrou"); });
  // Runs after the failing task was queued; setting the promise proves that the pool still takes
  // and runs work.
  pool.spawn([&] { done.set_value(); });
  // The bounded wait turns a pool that has stopped working into a failed check instead of a hang.
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  set_panic_hook(previous);
}

// The thumbnail makers start one thread per processor the process may use, not per processor
// the machine has: a run pinned to two of eight processors gets two.
TEST(TaskPool, UsableProcessorsFollowTheAffinityMask) {
  // Process id 0 means the calling thread. This mask is both the starting point and what the last
  // line restores, so that later tests do not run pinned.
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&all)));
  std::vector<int> allowed;
  // Takes the first two processors the mask permits, since processor 0 need not be among them.
  // With a single permitted processor the list holds one entry and the loop below runs once.
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  // Pins the thread to one processor and then to two, expecting the count to follow each time.
  // This also shows that the value is not remembered from an earlier call.
  for (size_t n = 1; n <= allowed.size(); ++n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(usable_processors(), n);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}
