// Data folder, seed copy, connection and migrations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/connection.hpp"
#include "db/migrations.hpp"
#include "lib/setup.hpp"
#include "support/capture.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using cantrela::testing::Capture;
using cantrela::testing::TempHome;

namespace {

// The seed database shipped with the resources; LinesOfAFirstStart expects setup_database to pick
// this same path by itself.
std::string seed() { return cantrela::testing::resource_dir() + "/chorel.db"; }

// A final newline does not add an empty element, so "a\nb\n" gives two lines, and an empty line in
// the middle is kept. Text after the last newline still counts as a line, so unfinished output
// shows up in the comparisons.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string scalar(Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  if (!st) return "";
  auto row = st->step();
  if (!row || !*row) return "<none>";
  return st->is_null(0) ? "<null>" : st->text(0);
}

// Everything SQLite keeps about the schema, to compare a database before and after.
std::string schema_of(Db& db) {
  // The sql column is NULL for the indexes SQLite makes itself for UNIQUE and PRIMARY KEY, hence
  // the ifnull. Sorting by type and name makes the text independent of the order in which the
  // objects were created.
  auto st = db.prepare("SELECT type, name, tbl_name, ifnull(sql,'') FROM sqlite_master ORDER BY type, name");
  std::string out;
  while (*st->step()) out += st->text(0) + "|" + st->text(1) + "|" + st->text(2) + "|" + st->text(3) + "\n";
  return out;
}

// A database left by the first release: global unique titles, no full-text index.
Db make_v1_database(const std::string& path) {
  auto db = open_database_file(path);
  EXPECT_TRUE(db.ok());
  EXPECT_TRUE(db->exec(R"(
    CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, type TEXT, lang TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL,
      collection_id INTEGER NOT NULL, FOREIGN KEY (collection_id) REFERENCES collections(id), UNIQUE(title COLLATE NOCASE));
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
    INSERT INTO meta VALUES ('schema_version', '1');
    INSERT INTO collections (id, name) VALUES (1, 'Coletânea'), (2, 'Avulsos');
    INSERT INTO songs (id, title, content, collection_id) VALUES
      (10, 'Coração Valente', 'Meu coração é teu', 1),
      (11, 'Graça', 'Maravilhosa graça', 2),
      (15, 'Aleluia', 'Aleluia ao Rei', 1);
    PRAGMA foreign_keys = OFF;
    INSERT INTO songs (id, title, content, collection_id) VALUES (12, 'Órfã', 'sem coleção', 99);
    PRAGMA foreign_keys = ON;
  )")
                  .ok());
  // The Db sits inside the result object, so it has to be moved out explicitly; returning *db
  // plainly would ask for a copy.
  return std::move(*db);
}

}  // namespace

TEST(DataFolder, HomeFromEnvironmentOrAccount) {
  TempHome home;
  EXPECT_EQ(*get_app_dir(), home.path() + "/.cantrela");
  ::setenv("HOME", "", 1);
  // Taken literally, an empty HOME would give "/.cantrela" in the root folder. The lookup has to
  // treat empty like unset and still end in the same folder name, whose ten characters, slash
  // included, are compared below.
  auto dir = get_app_dir();
  ASSERT_TRUE(dir.ok());  // the account's home folder
  EXPECT_NE(*dir, "/.cantrela");
  EXPECT_EQ(dir->substr(dir->size() - 10), "/.cantrela");
}

TEST(DataFolder, SeedCopiedOnceAndNeverReplaced) {
  TempHome home;
  Capture printed;
  ASSERT_TRUE(ensure_db_exists(seed()).ok());
  std::string first = printed.text();
  EXPECT_EQ(first, "[db] Banco seed copiado para \"" + home.db_path() + "\"\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.db_path().c_str(), &st), 0);

  Capture printed_again;
  // The seed path does not exist, so success shows that the seed is not needed once the database
  // is there. The same path with no database is an error in the next test.
  ASSERT_TRUE(ensure_db_exists("/nonexistent/seed.db").ok());  // an existing database wins
  EXPECT_EQ(printed_again.text(), "");
  // No temporary copy is left beside it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(home.app_dir())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(DataFolder, ErrorsNameThePathAndTheSystemError) {
  TempHome home;
  auto missing = ensure_db_exists("/nonexistent/seed.db");
  EXPECT_EQ(missing.error(), "Seed DB não encontrado em \"/nonexistent/seed.db\". O bundle pode estar corrompido.");

  TempHome other;
  // A regular file now stands where the data folder should be, so creating the folder fails with
  // EEXIST, number 17 on Linux. The expected message carries both the system's text and that
  // number.
  cantrela::testing::write_file(other.app_dir(), "not a folder");
  auto s = ensure_db_exists(seed());
  EXPECT_EQ(s.error(), "Erro ao criar diretório \"" + other.app_dir() + "\": File exists (os error 17)");
  auto setup = setup_database();
  ASSERT_FALSE(setup.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test: setup_database
  // puts its own words before the error from ensure_db_exists.
  EXPECT_EQ(setup.error().rfind("Erro ao garantir existência do banco: Erro ao criar diretório", 0), 0u);
}

TEST(DataFolder, ParentsAreCreated) {
  TempHome home;
  ::setenv("HOME", (home.path() + "/a/b/c").c_str(), 1);
  Capture printed;
  // None of a, b and c exists yet, so creating the data folder has to create its missing parents
  // too.
  EXPECT_TRUE(ensure_db_exists(seed()).ok());
  printed.text();
  struct stat st {};
  EXPECT_EQ(::stat((home.path() + "/a/b/c/.cantrela/chorel.db").c_str(), &st), 0);
}

TEST(Migrations, EmptyFileRunsEveryStepWithItsLines) {
  TempHome home;
  std::filesystem::create_directories(home.app_dir());
  // SQLite accepts a file of zero bytes as an empty database. It has no meta table, and
  // get_schema_version reports that as 0 instead of an error, so the run starts from the first
  // step.
  cantrela::testing::write_file(home.db_path(), "");
  auto db = open_connection();
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(*get_schema_version(*db), 0);
  Capture printed;
  ASSERT_TRUE(run_migrations(*db).ok());
  auto out = lines(printed.text());
  // One line for the starting version and two for each of the eight steps, 17 in all. The whole
  // list is compared, so a new migration needs its two lines here as well as the new version
  // number in the checks that expect 8.
  std::vector<std::string> expected = {
      "[migrations] Versão atual do schema: 0",         "[migrations] Aplicando migração v1...",
      "[migrations] Migração v1 aplicada com sucesso.", "[migrations] Aplicando migração v2 (FTS5)...",
      "[migrations] Migração v2 aplicada com sucesso.", "[migrations] Aplicando migração v3 (sync fields)...",
      "[migrations] Migração v3 aplicada com sucesso.", "[migrations] Aplicando migração v4 (audio_url)...",
      "[migrations] Migração v4 aplicada com sucesso.", "[migrations] Aplicando migração v5 (telemetry)...",
      "[migrations] Migração v5 aplicada com sucesso.", "[migrations] Aplicando migração v6 (reset api_ids)...",
      "[migrations] Migração v6 aplicada com sucesso.", "[migrations] Aplicando migração v7 (subtitle)...",
      "[migrations] Migração v7 aplicada com sucesso.", "[migrations] Aplicando migração v8 (indexes)...",
      "[migrations] Migração v8 aplicada com sucesso.",
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(*get_schema_version(*db), 8);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM collections"), "0");

  // A second run has nothing to do.
  Capture printed_again;
  ASSERT_TRUE(run_migrations(*db).ok());
  EXPECT_EQ(printed_again.text(), "[migrations] Versão atual do schema: 8\n");
}

TEST(Migrations, VersionTextIsReadStrictly) {
  TempHome home;
  auto db = open_database_file(home.path() + "/v.db");
  ASSERT_TRUE(db->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)").ok());
  // The whole text must be a number that fits 32 bits, with an optional sign. A leading space, a
  // trailing letter or 99999999999, which is above 2147483647, gives 0, and so does the blob
  // x'38', although its byte is the character 8. The case with 9 must stay last, because the run
  // after the loop uses the value it leaves.
  struct Case {
    std::string sql_value;
    int32_t version;
  } cases[] = {{"'8'", 8}, {"'+3'", 3},          {"'-1'", -1}, {"' 8'", 0}, {"'8a'", 0},
               {"''", 0},  {"'99999999999'", 0}, {"x'38'", 0}, {"NULL", 0}, {"'9'", 9}};
  for (const auto& c : cases) {
    // The key is the primary key, so OR REPLACE lets each case overwrite the one before and meta
    // keeps a single version row.
    ASSERT_TRUE(db->exec("INSERT OR REPLACE INTO meta VALUES ('schema_version', " + c.sql_value + ")").ok());
    EXPECT_EQ(*get_schema_version(*db), c.version) << c.sql_value;
  }
  // A newer database than this program knows is left alone.
  Capture printed;
  ASSERT_TRUE(run_migrations(*db).ok());
  EXPECT_EQ(printed.text(), "[migrations] Versão atual do schema: 9\n");
}

TEST(Migrations, OldLibraryKeepsItsSongsAndSkipsOrphans) {
  TempHome home;
  Db db = make_v1_database(home.path() + "/v1.db");
  Capture printed;
  ASSERT_TRUE(run_migrations(db).ok());
  printed.text();
  EXPECT_EQ(*get_schema_version(db), 8);
  // The inner ORDER BY feeds the rows to group_concat in id order. The ifnull matters: joining
  // NULL with || gives NULL, and group_concat skips NULLs, so songs without an api_id would vanish
  // from the text. Song 12, the orphan, is expected to be missing.
  EXPECT_EQ(scalar(db,
                   "SELECT group_concat(id || ':' || title || ':' || collection_id || ':' || theme_name || ':' || "
                   "override || ':' || ifnull(api_id,'-'), '|') FROM (SELECT * FROM songs ORDER BY id)"),
            "10:Coração Valente:1:-:0:-|11:Graça:2:-:0:-|15:Aleluia:1:-:0:-");
  // Accent-free words find accented songs, in titles and lyrics.
  EXPECT_EQ(scalar(db, "SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH 'coracao'"), "10");
  // The rowid in the index is the song's id. Song 11 has the word in its title and in its lyrics,
  // yet it is a single row in the result.
  EXPECT_EQ(scalar(db, "SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH 'graca'"), "11");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_songs_api_id'"), "1");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
}

TEST(Migrations, ConstraintsOfTheCurrentSchema) {
  TempHome home;
  Db db = make_v1_database(home.path() + "/v1.db");
  Capture printed;
  ASSERT_TRUE(run_migrations(db).ok());
  printed.text();
  // Titles are unique per collection regardless of ASCII case, free across collections.
  EXPECT_FALSE(db.exec("INSERT INTO songs (title, content, collection_id) VALUES ('graça', 'x', 2)").ok());
  // Only ASCII letters are folded: "GRAÇA" differs from "Graça" in its Ç.
  EXPECT_TRUE(db.exec("INSERT INTO songs (title, content, collection_id) VALUES ('GRAÇA', 'x', 2)").ok());
  // Collection 2 has no "Aleluia", so the lower-case title is accepted there, while the next
  // insert meets song 15 in collection 1 and is refused.
  EXPECT_TRUE(db.exec("INSERT INTO songs (title, content, collection_id) VALUES ('aleluia', 'x', 2)").ok());
  EXPECT_FALSE(db.exec("INSERT INTO songs (title, content, collection_id) VALUES ('ALELUIA', 'x', 1)").ok());
  // A song must name an existing collection.
  auto orphan = db.exec("INSERT INTO songs (title, content, collection_id) VALUES ('Nova', 'x', 42)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_NE(orphan.error().find("FOREIGN KEY"), std::string::npos);
  // The index follows edits.
  ASSERT_TRUE(db.exec("UPDATE songs SET title = 'Coração Forte' WHERE id = 10").ok());
  // "Valente" was only in the old title, not in the lyrics of song 10, so a match here would mean
  // that the old title's words stayed in the index.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM songs_fts WHERE songs_fts MATCH 'valente'"), "0");
  EXPECT_EQ(scalar(db, "SELECT group_concat(rowid) FROM songs_fts WHERE songs_fts MATCH 'forte'"), "10");
}

TEST(Migrations, AFailedStepLeavesTheDatabaseAsItWas) {
  TempHome home;
  Db db = make_v1_database(home.path() + "/v1.db");
  // The table that step v2 wants to create is already there, which makes that step fail on an
  // otherwise normal version 1 database. The schema is recorded after this line, so the planted
  // table and the helper tables of fts5 are part of the expected state.
  ASSERT_TRUE(db.exec("CREATE VIRTUAL TABLE songs_fts USING fts5(title, content)").ok());
  std::string before = schema_of(db);
  Capture printed;
  auto s = run_migrations(db);
  auto out = lines(printed.text());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Erro ao aplicar migração v2: table songs_fts already exists");
  // The step announces itself before it starts, so its opening line is the last one printed and no
  // success line follows.
  EXPECT_EQ(out.back(), "[migrations] Aplicando migração v2 (FTS5)...");
  EXPECT_EQ(*get_schema_version(db), 1);
  EXPECT_EQ(schema_of(db), before);
  // The same step fails the same way next time; nothing half-done is left behind.
  Capture printed_again;
  EXPECT_EQ(run_migrations(db).error(), s.error());
  printed_again.text();
}

TEST(Migrations, AnUnreadableVersionStopsBeforeAnyStep) {
  TempHome home;
  std::filesystem::create_directories(home.app_dir());
  // Not a database at all: its bytes stay as they were.
  std::string junk(4096, '\0');
  // A fixed pattern, so the comparison after the run is repeatable: the bytes start 7, 138, 18. A
  // SQLite file starts with the text "SQLite format 3", so the first byte already rules this one
  // out.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) % 251);
  cantrela::testing::write_file(home.db_path(), junk);
  {
    // Opening succeeds because SQLite does not read the header until the first statement needs it;
    // the error therefore comes from reading the version. The block closes the connection before
    // the file's bytes are compared.
    auto db = open_connection();
    ASSERT_TRUE(db.ok());
    Capture printed;
    auto s = run_migrations(*db);
    EXPECT_EQ(printed.text(), "");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Erro ao ler versão do schema: file is not a database");
  }
  EXPECT_EQ(cantrela::testing::read_file(home.db_path()), junk);

  // A library another connection keeps to itself past the busy time-out.
  Db other = make_v1_database(home.path() + "/held.db");
  auto db = open_database_file(home.path() + "/held.db");
  ASSERT_TRUE(db.ok());
  // Shortens the wait to 100 ms so that the test does not sit through the connection's usual
  // time-out. Even reading the version has to wait for the exclusive lock, so the run stops before
  // printing a line.
  sqlite3_busy_timeout(db->handle(), 100);
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE").ok());
  Capture printed_again;
  auto s = run_migrations(*db);
  EXPECT_EQ(printed_again.text(), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Erro ao ler versão do schema: database is locked");
  ASSERT_TRUE(other.exec("COMMIT").ok());
  // Once the lock is released the same connection reads version 1 again, so the failed run neither
  // changed the library nor left the connection unusable.
  EXPECT_EQ(*get_schema_version(*db), 1);
}

TEST(Migrations, AStepAppliedMeanwhileIsNotAppliedAgain) {
  TempHome home;
  Db db = make_v1_database(home.path() + "/v.db");
  Capture printed;
  ASSERT_TRUE(run_migrations(db).ok());
  printed.text();
  // The schema already has what step v8 makes; only the recorded number goes back. That makes step
  // v8 look pending, and the other connection can complete it just by writing 8.
  ASSERT_TRUE(db.exec("UPDATE meta SET value = '7' WHERE key = 'schema_version'").ok());

  // Another connection holds the write lock when the step begins, and finishes the step
  // itself before letting go.
  auto other = open_database_file(home.path() + "/v.db");
  ASSERT_TRUE(other.ok());
  // BEGIN IMMEDIATE takes the write lock but still lets others read, so db can read version 7 and
  // is held up only when its own step wants to write.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  struct Waiting {
    Db* other;
    int calls = 0;
  } waiting{&*other};
  // SQLite calls the handler when it finds the database locked: a non-zero answer means try again,
  // 0 means give up with a busy error. It is a plain C callback, so the lambda captures nothing
  // and gets its state through the void pointer, and waiting must outlive the run.
  sqlite3_busy_handler(
      db.handle(),
      [](void* p, int) {
        auto* w = static_cast<Waiting*>(p);
        // The first call finishes the other connection's work and releases the lock, so the retry
        // gets through. The limit of 50 calls keeps a lock that is not released from hanging the
        // test.
        if (w->calls++ == 0) {
          EXPECT_TRUE(w->other->exec("UPDATE meta SET value = '8' WHERE key = 'schema_version'; COMMIT").ok());
        }
        return w->calls < 50 ? 1 : 0;
      },
      &waiting);
  Capture printed_again;
  ASSERT_TRUE(run_migrations(db).ok());
  // There is no line about v8, although 7 was read at the start: the step has to look at the
  // version again once it holds the write lock, and skip itself when it finds 8.
  EXPECT_EQ(printed_again.text(), "[migrations] Versão atual do schema: 7\n");
  EXPECT_GE(waiting.calls, 1);
  EXPECT_EQ(*get_schema_version(db), 8);
}

TEST(SetupDatabase, LinesOfAFirstStart) {
  TempHome home;
  Capture printed;
  auto db = setup_database();
  auto out = lines(printed.text());
  ASSERT_TRUE(db.ok()) << db.error();
  // An ASSERT, because the lines below index up to out[3]; the exact count is checked at the end.
  // Four lines also mean that the seed is already at version 8 and no migration runs on a first
  // start.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0], "[db] Seed path: \"" + seed() + "\"");
  EXPECT_EQ(out[1], "[db] Banco seed copiado para \"" + home.db_path() + "\"");
  EXPECT_EQ(out[2], "[db] Banco de dados em: \"" + home.db_path() + "\"");
  EXPECT_EQ(out[3], "[migrations] Versão atual do schema: 8");
  EXPECT_EQ(out.size(), 4u);
}

// The monitor's size is divided by the scale and the window is then limited to 1200 by 800. For
// example, 1920x1080 at 1.5 is 1280x720, so the width is cut to 1200 and the height stays 720.
// With no Room given, the screen itself is the other limit.
TEST(FitWindow, MainWindowFitsThePrimaryMonitor) {
  struct Case {
    uint32_t w, h;
    double scale;
    const char* line;
  } cases[] = {
      {2880, 1800, 2.0, "[setup] Tela: 1440x900 (scale 2.00) → Janela: 1200x800"},
      {1366, 768, 1.0, "[setup] Tela: 1366x768 (scale 1.00) → Janela: 1200x768"},
      {1920, 1080, 1.5, "[setup] Tela: 1280x720 (scale 1.50) → Janela: 1200x720"},
      {1024, 768, 1.0, "[setup] Tela: 1024x768 (scale 1.00) → Janela: 1024x768"},
      {1280, 720, 1.0, "[setup] Tela: 1280x720 (scale 1.00) → Janela: 1200x720"},
  };
  for (const auto& c : cases) {
    auto f = fit_window(c.w, c.h, c.scale);
    EXPECT_EQ(f.log_line, c.line);
  }
  // The log line holds rounded text, so the numbers that size the window are checked on their own.
  auto f = fit_window(1920, 1080, 1.5);
  EXPECT_DOUBLE_EQ(f.window_width, 1200);
  EXPECT_DOUBLE_EQ(f.window_height, 720);
}

// The room is the monitor's work area less the window's frame: the window never takes more,
// so its title bar and bottom edge stay on screen.
TEST(FitWindow, NeverLargerThanTheRoomLeftForIt) {
  // Room is in logical pixels, after scaling: 2880 by 1800 at scale 2 comes with a room of 1440 by
  // 870. Each side is the smallest of the limit, the screen and the room. In the first case the
  // height is 720 - 20 - 5 = 695 and the width 1280 - 2 = 1278, which the limit cuts to 1200.
  struct Case {
    uint32_t w, h;
    double scale;
    Room room;
    const char* line;
  } cases[] = {
      // 1280 × 720, a 20 px title bar and 5 px bottom edge, 1 px sides.
      {1280, 720, 1.0, {1278, 695}, "[setup] Tela: 1280x720 (scale 1.00) → Janela: 1200x695"},
      // 1366 × 768 with a 32 px panel as well.
      {1366, 768, 1.0, {1364, 711}, "[setup] Tela: 1366x768 (scale 1.00) → Janela: 1200x711"},
      {1024, 768, 1.0, {1022, 743}, "[setup] Tela: 1024x768 (scale 1.00) → Janela: 1022x743"},
      // Room to spare: the usual limits hold.
      {2880, 1800, 2.0, {1440, 870}, "[setup] Tela: 1440x900 (scale 2.00) → Janela: 1200x800"},
      // Fractions of a logical pixel are never rounded up past the room.
      {1920, 1080, 1.5, {1279.5, 694.5}, "[setup] Tela: 1280x720 (scale 1.50) → Janela: 1200x694"},
  };
  for (const auto& c : cases) {
    auto f = fit_window(c.w, c.h, c.scale, c.room);
    EXPECT_EQ(f.log_line, c.line);
  }
}
