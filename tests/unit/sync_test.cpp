// The catalogue merge and the sync commands.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "fake_server.hpp"
#include "library_helpers.hpp"
#include "sync/sync.hpp"

using namespace cantrela;
using namespace cantrela::testing;
using api::ApiChorel;

namespace {

// The two catalogue names that map to a local collection of their own, "CIA" and "Coletânea". They
// must stay spelled exactly so, since other names, "coletânea vkr" among them, go to Avulsos.
const char* kCia = "Crianças, Intermediários e Adolescentes";
const char* kColetanea = "Coletânea VKR";

// title|content|collection|api_id|number|theme|override|audio_url|subtitle of one song.
std::string row(TestApp& t, const std::string& where) {
  return scalar(t,
                "SELECT s.title || '|' || s.content || '|' || c.name || '|' || ifnull(s.api_id, '-') || '|' || "
                "ifnull(s.number, '-') || '|' || s.theme_name || '|' || s.override || '|' || "
                "ifnull(s.audio_url, '-') || '|' || ifnull(s.subtitle, '-') "
                "FROM songs s JOIN collections c ON c.id = s.collection_id WHERE " +
                    where);
}

// Covers every column of songs, so comparing two results shows whether a merge changed anything in
// the table, added_at included. NULL is written as "<null>" to keep it apart from an empty text.
std::string all_rows(TestApp& t) {
  auto db = t.db->lock();
  auto st = (*db)->prepare("SELECT * FROM songs ORDER BY id");
  std::string out;
  while (*st->step()) {
    for (int i = 0; i < sqlite3_column_count(st->handle()); ++i) out += (st->is_null(i) ? "<null>" : st->text(i)) + "|";
    out += "\n";
  }
  return out;
}

// Runs a merge that is expected to succeed. A failure is recorded with its message, and an empty
// result is returned so that the test goes on to its own comparisons. The lock ends with the
// function, before the caller queries the rows.
sync::SyncResult merge(TestApp& t, std::vector<ApiChorel> records) {
  auto db = t.db->lock();
  auto r = sync::sync_songs(**db, std::move(records));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : sync::SyncResult{};
}

std::string counts(const sync::SyncResult& r) { return sync::to_json(r).dump(); }

// The fraction of a second may be absent or have 3, 6 or 9 digits, and the offset must be written
// +00:00, not Z. The tests use regex_match, so nothing may stand before or after the time.
const std::regex kRfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

}  // namespace

TEST(SyncMerge, FirstSyncLinksByTitleMapsValuesAndAdds) {
  TempHome home;
  TestApp t;
  // None of the three songs has an api_id, and that is the condition for matching by title on a
  // first sync; AdoptionNeedsNinetyPercentOfTheWords plants a linked song to keep this matching
  // from running.
  insert_row(t, {.title = "Amor Eterno", .content = "antiga", .collection = "Coletânea"});
  insert_row(t, {.title = "Graça", .content = "minha letra", .collection = "CIA", .override_flag = 1});
  insert_row(t, {.title = "Fora", .content = "só local", .collection = "Avulsos"});

  // The records cover the conversions: numbers 5 and 7 are kept while 0 and -3 are stored as NULL,
  // the title of c1 is trimmed and matched without regard to case, and the subtitle is stored as
  // JSON text with its line break and quotes escaped.
  auto r = merge(
      t, {
             {.id = "c1",
              .number = 5,
              .title = "  AMOR ETERNO ",
              .lyrics = "nova letra",
              .collection_name = kColetanea,
              .theme_name = "Louvor"},
             {.id = "c2",
              .number = 0,
              .title = "graça",
              .lyrics = "letra do catálogo",
              .collection_name = kCia,
              .theme_name = "Infantil"},
             {.id = "c3",
              .number = -3,
              .title = "Nova",
              .lyrics = "n",
              .collection_name = "coletânea vkr",
              .theme_name = "-",
              .audio_url = "https://a/x.mp3",
              .subtitle = std::vector<std::string>{"a", "é\n\"b\""}},
             {.id = "c4", .number = 7, .title = "Sete", .lyrics = "s", .collection_name = "Outra", .theme_name = "-"},
         });
  EXPECT_EQ(counts(r), R"({"updated":2,"added":2,"removed":0})");
  EXPECT_EQ(row(t, "s.api_id = 'c1'"), "AMOR ETERNO|nova letra|Coletânea|c1|5|Louvor|0|-|-");
  EXPECT_EQ(row(t, "s.api_id = 'c2'"), "Graça|minha letra|CIA|c2|-|Infantil|1|-|-")
      << "an edited song keeps its text; first-time matching set number and theme";
  EXPECT_EQ(row(t, "s.api_id = 'c3'"), "Nova|n|Avulsos|c3|-|-|0|https://a/x.mp3|[\"a\",\"é\\n\\\"b\\\"\"]");
  EXPECT_EQ(row(t, "s.api_id = 'c4'"), "Sete|s|Avulsos|c4|7|-|0|-|-");
  EXPECT_EQ(row(t, "s.title = 'Fora'"), "Fora|só local|Avulsos|-|-|-|0|-|-");
  std::string added_at = scalar(t, "SELECT added_at FROM songs WHERE api_id = 'c3'");
  EXPECT_TRUE(std::regex_match(added_at, kRfc3339)) << added_at;
  // The time of adding is set for songs the merge inserts. Linking c1 to a song that was already
  // in the library leaves it NULL.
  EXPECT_EQ(scalar(t, "SELECT added_at FROM songs WHERE api_id = 'c1'"), "<null>");
}

TEST(SyncMerge, CollectionNamesMapExactly) {
  struct Case {
    const char* catalogue;
    const char* local;
  } cases[] = {
      {"Crianças, Intermediários e Adolescentes", "CIA"},
      {"Coletânea VKR", "Coletânea"},
      {"coletânea vkr", "Avulsos"},
      {"Coletânea VKR ", "Avulsos"},
      {"CIA", "Avulsos"},
      {"", "Avulsos"},
  };
  // The match is on the exact bytes: another case or a trailing space is enough to miss. The local
  // name "CIA" is not a catalogue name either, so it goes to Avulsos like the empty name.
  for (const auto& c : cases) EXPECT_EQ(sync::map_collection_name(c.catalogue), c.local) << c.catalogue;
}

TEST(SyncMerge, SecondUnchangedSyncCountsLinkedSongs) {
  TempHome home;
  TestApp t;
  // With the edit made below, the four songs cover the combinations: c1 unedited with a theme, c2
  // edited with "-", c3 edited with a theme, c4 unedited with "-". Only c2 is left out of the
  // second count, as the merge has nothing to write to an edited song whose catalogue theme is
  // "-".
  std::vector<ApiChorel> catalogue = {
      {.id = "c1", .title = "Um", .lyrics = "1", .collection_name = kColetanea, .theme_name = "Louvor"},
      {.id = "c2", .title = "Dois", .lyrics = "2", .collection_name = kColetanea, .theme_name = "-"},
      {.id = "c3", .title = "Três", .lyrics = "3", .collection_name = kCia, .theme_name = "Adoração"},
      {.id = "c4", .title = "Quatro", .lyrics = "4", .collection_name = kCia, .theme_name = "-"},
  };
  EXPECT_EQ(counts(merge(t, catalogue)), R"({"updated":0,"added":4,"removed":0})");
  // The operator edits two of them: c2 (catalogue theme "-") and c3 (a theme).
  exec(t, "UPDATE songs SET override = 1, content = 'minha' WHERE api_id IN ('c2', 'c3')");
  std::string before = all_rows(t);
  // c1 and c4 (unedited), plus c3 (edited, with a theme).
  EXPECT_EQ(counts(merge(t, catalogue)), R"({"updated":3,"added":0,"removed":0})");
  EXPECT_EQ(all_rows(t), before) << "nothing changed in value";
}

TEST(SyncMerge, AdoptionNeedsNinetyPercentOfTheWords) {
  // The share is common words over all distinct words. Nine of ten is 9/10 = 0.9, which is enough;
  // eight of nine is 8/9, about 0.889, which is not. The shorter text is in capitals in the second
  // pair, so it also needs the comparison to ignore case, "TRÊS" included.
  const std::string ten = "um dois três quatro cinco seis sete oito nove dez";
  const std::string nine_of_ten = "um dois três quatro cinco seis sete oito nove";
  const std::string nine = "um dois três quatro cinco seis sete oito nove";
  const std::string eight_of_nine = "UM DOIS TRÊS QUATRO CINCO SEIS SETE OITO";
  // An unedited song that is adopted takes the catalogue's title, lyrics, number and theme. An
  // edited one gets the api_id, and the theme unless it is "-", but keeps its title, text and
  // missing number. The second case is neither adopted nor added, since a song with that title is
  // already in the collection.
  struct Case {
    std::string local, catalogue;
    int override_flag;
    std::string theme;
    std::string expect_counts, expect_row;
  } cases[] = {
      {ten, nine_of_ten, 0, "Louvor", R"({"updated":1,"added":0,"removed":0})",
       "LUZ|" + nine_of_ten + "|Avulsos|n1|4|Louvor|0|-|-"},
      {nine, eight_of_nine, 0, "Louvor", R"({"updated":0,"added":0,"removed":0})",
       "Luz|" + nine + "|Avulsos|-|-|-|0|-|-"},
      {ten, nine_of_ten, 1, "Louvor", R"({"updated":1,"added":0,"removed":0})",
       "Luz|" + ten + "|Avulsos|n1|-|Louvor|1|-|-"},
      {ten, nine_of_ten, 1, "-", R"({"updated":1,"added":0,"removed":0})", "Luz|" + ten + "|Avulsos|n1|-|Antigo|1|-|-"},
  };
  for (const auto& c : cases) {
    TempHome home;
    TestApp t;
    // One linked song already, so first-time matching does not run.
    insert_row(t, {.title = "Âncora", .api_id = "linked", .override_flag = 1});
    insert_row(t, {.title = "Luz", .content = c.local, .override_flag = c.override_flag, .theme = "Antigo"});
    // Cases that expect "Louvor" start from "-", so the theme can only have come from the
    // catalogue. The last case keeps "Antigo" to show that a "-" from the catalogue does not erase
    // it.
    if (c.theme == "Louvor") exec(t, "UPDATE songs SET theme_name = '-' WHERE title = 'Luz'");
    auto r = merge(t, {{.id = "n1",
                        .number = 4,
                        .title = "LUZ",
                        .lyrics = c.catalogue,
                        .collection_name = "Outra",
                        .theme_name = c.theme}});
    EXPECT_EQ(counts(r), c.expect_counts) << c.catalogue << " override " << c.override_flag;
    // Adoption can change the title to "LUZ", so the row is looked up by either its old title or
    // its new api_id.
    EXPECT_EQ(row(t, "s.title = 'Luz' OR s.api_id = 'n1'"), c.expect_row) << c.catalogue;
    // The two are "Âncora" and "Luz". "Âncora" is missing from the catalogue and stays because it
    // is marked as edited; an unedited linked song would have been removed and upset the counts.
    EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM songs"), "2") << "never added beside it";
  }
}

TEST(SyncMerge, RemovalsTakeOnlyUneditedLinkedSongs) {
  TempHome home;
  TestApp t;
  // Four kinds of song: linked but gone from the catalogue, the same but edited, linked and still
  // listed, and purely local. Only the first is removed, since an edit or a missing api_id
  // protects a song from removal.
  insert_row(t, {.title = "Some", .api_id = "gone"});
  insert_row(t, {.title = "Fica", .api_id = "gone-edited", .override_flag = 1});
  insert_row(t, {.title = "Continua", .api_id = "kept"});
  insert_row(t, {.title = "Minha", .content = "local"});
  auto r =
      merge(t, {{.id = "kept", .title = "Continua", .lyrics = "letra", .collection_name = "Outra", .theme_name = "-"}});
  EXPECT_EQ(counts(r), R"({"updated":1,"added":0,"removed":1})");
  EXPECT_EQ(scalar(t, "SELECT group_concat(title, ',') FROM (SELECT title FROM songs ORDER BY title)"),
            "Continua,Fica,Minha");

  // An empty catalogue removes every unedited linked song and nothing else.
  EXPECT_EQ(counts(merge(t, {})), R"({"updated":0,"added":0,"removed":1})");
  // "Continua" went this time: it was linked and unedited, and the empty catalogue no longer lists
  // it.
  EXPECT_EQ(scalar(t, "SELECT group_concat(title, ',') FROM (SELECT title FROM songs ORDER BY title)"), "Fica,Minha");
}

TEST(SyncMerge, RecordBreakingUniquenessIsSkippedAndLogged) {
  TempHome home;
  TestApp t;
  insert_row(t, {.title = "Alfa", .content = "a", .api_id = "a"});
  insert_row(t, {.title = "Beta", .content = "b", .api_id = "b"});
  // The ten words equal the lyrics of the last record, so the adoption test passes with 1.0. The
  // edited mark sends the record through the branch that writes the api_id to an edited song,
  // whose own error text is expected in the log.
  insert_row(t, {.title = "Gama", .content = "g h i j k l m n o p", .override_flag = 1});
  std::vector<ApiChorel> catalogue = {
      // Would take Beta's title in the same collection.
      {.id = "a", .number = 1, .title = "beta", .lyrics = "a2", .collection_name = "Outra", .theme_name = "-"},
      {.id = "b", .number = 2, .title = "Beta", .lyrics = "b2", .collection_name = "Outra", .theme_name = "-"},
      {.id = "c", .title = "Nova", .lyrics = "c", .collection_name = "Outra", .theme_name = "-"},
      // The same id again under another title: adopting Gama would give the id to two songs.
      {.id = "c", .title = "Gama", .lyrics = "g h i j k l m n o p", .collection_name = "Outra", .theme_name = "T"},
  };
  Capture printed;
  // "Outra" maps to Avulsos, where the local songs are, so "beta" for song a collides with "Beta"
  // regardless of case. That record is dropped whole, number and lyrics included, and the merge
  // carries on: b is updated, the first c is added, and the second c fails on the unique api_id
  // without touching Gama.
  auto r = merge(t, catalogue);
  std::string out = printed.text();
  EXPECT_EQ(counts(r), R"({"updated":1,"added":1,"removed":0})");
  EXPECT_EQ(row(t, "s.api_id = 'a'"), "Alfa|a|Avulsos|a|-|-|0|-|-") << "the skipped record left its song alone";
  EXPECT_EQ(row(t, "s.api_id = 'b'"), "Beta|b2|Avulsos|b|2|-|0|-|-");
  EXPECT_EQ(row(t, "s.api_id = 'c'"), "Nova|c|Avulsos|c|-|-|0|-|-");
  EXPECT_EQ(row(t, "s.title = 'Gama'"), "Gama|g h i j k l m n o p|Avulsos|-|-|-|1|-|-");
  EXPECT_NE(out.find("[sync] Louvor do catálogo a ignorado: Erro ao atualizar song: UNIQUE constraint failed: "
                     "songs.title, songs.collection_id\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[sync] Louvor do catálogo c ignorado: Erro ao atribuir api_id (override): UNIQUE constraint "
                     "failed: songs.api_id\n"),
            std::string::npos)
      << out;
}

TEST(SyncMerge, AnyOtherFailureUndoesTheWholeMerge) {
  TempHome home;
  TestApp t;
  insert_row(t, {.title = "Alfa", .content = "a", .api_id = "a"});
  insert_row(t, {.title = "Sai", .content = "s", .api_id = "s"});
  // RAISE(ABORT) in a trigger is reported as a constraint failure too, but not as a UNIQUE one.
  // The merge must tell the two apart: a broken uniqueness rule skips one record, while this error
  // has to end the whole merge.
  exec(t,
       "CREATE TRIGGER falha BEFORE INSERT ON songs WHEN new.title = 'Explode' "
       "BEGIN SELECT RAISE(ABORT, 'falha de teste'); END");
  std::string before = all_rows(t);
  std::vector<ApiChorel> catalogue = {
      {.id = "a", .title = "Alfa", .lyrics = "a2", .collection_name = "Outra", .theme_name = "-"},
      {.id = "n", .title = "Nova", .lyrics = "n", .collection_name = "Outra", .theme_name = "-"},
      {.id = "x", .title = "Explode", .lyrics = "x", .collection_name = "Outra", .theme_name = "-"},
  };
  {
    auto db = t.db->lock();
    auto r = sync::sync_songs(**db, catalogue);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Erro ao inserir song: falha de teste");
    // SQLite's autocommit is on when no transaction is open, so a non-zero answer means that the
    // merge did not leave its transaction hanging on the shared connection.
    EXPECT_TRUE(sqlite3_get_autocommit((*db)->handle())) << "rolled back";
  }
  EXPECT_EQ(all_rows(t), before);
  // Without the "Explode" record the same work goes through: a updated, n added, and "Sai" removed
  // because the catalogue does not list it. In the failed run, a and n came before the failing
  // record, so there were changes to undo.
  catalogue.pop_back();
  EXPECT_EQ(counts(merge(t, catalogue)), R"({"updated":1,"added":1,"removed":1})");
}

// Another process writing to the library: the merge takes the write lock first, so it waits its
// turn (up to the busy time-out) instead of failing half-way when it upgrades.
TEST(SyncMerge, WaitsForAnotherWriterUpToTheBusyTimeOut) {
  TempHome home;
  TestApp t;
  insert_row(t, {.title = "Alfa", .content = "a", .api_id = "a"});
  std::vector<ApiChorel> catalogue = {
      {.id = "a", .title = "Alfa", .lyrics = "a2", .collection_name = "Outra", .theme_name = "-"},
      {.id = "n", .title = "Nova", .lyrics = "n", .collection_name = "Outra", .theme_name = "-"},
  };
  auto writer = open_database_file(home.db_path());
  ASSERT_TRUE(writer.ok());

  // Held for 1 s: the merge waits and then succeeds; both writes are kept.
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES ('outro', 'processo')").ok());
  // The lock has to be released from a second thread, as this one is blocked inside the merge. The
  // lambda uses writer by reference, so the thread is joined before this one uses that connection
  // again.
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(writer->exec("COMMIT").ok());
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(counts(merge(t, catalogue)), R"({"updated":1,"added":1,"removed":0})");
  // The clock starts after the thread does, so part of the second may already be over; 900 ms
  // leaves room for that and still shows that the merge waited.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  holder.join();
  EXPECT_EQ(scalar(t, "SELECT value FROM settings WHERE key = 'outro'"), "processo");

  // Held past the busy time-out (shortened here): the start of the merge fails, nothing changes.
  std::string before = all_rows(t);
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE; DELETE FROM settings").ok());
  catalogue.push_back({.id = "m", .title = "Mais", .lyrics = "m", .collection_name = "Outra", .theme_name = "-"});
  {
    auto db = t.db->lock();
    // The shared connection gets a 200 ms limit for this one call and 5000 ms afterwards. With the
    // lock still held, the merge fails at the start of its transaction, before it can write
    // anything.
    sqlite3_busy_timeout((*db)->handle(), 200);
    auto r = sync::sync_songs(**db, catalogue);
    sqlite3_busy_timeout((*db)->handle(), 5000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Erro ao iniciar transação: database is locked");
    EXPECT_TRUE(sqlite3_get_autocommit((*db)->handle()));
  }
  ASSERT_TRUE(writer->exec("ROLLBACK").ok());
  EXPECT_EQ(all_rows(t), before);
  EXPECT_EQ(scalar(t, "SELECT count(*) FROM songs WHERE api_id = 'm'"), "0");
}

TEST(ContentSimilarity, JaccardOfLowerCasedWordSets) {
  // The measure is the number of common words over the number of distinct words in both: {a, b}
  // against {a, b, c} gives 2/3. Repeats count once, and two texts without words count as equal.
  // Punctuation stays part of a word, a no-break space separates words, and case is folded beyond
  // ASCII, but accents are kept, so "CORAÇÃO" and "coracao" share nothing.
  struct Case {
    const char* a;
    const char* b;
    double expected;
  } cases[] = {
      {"", "", 1.0},
      {" \n\t", "", 1.0},
      {"amor", "", 0.0},
      {"", "amor", 0.0},
      {"A b", "a B c", 2.0 / 3.0},
      {"amor amor amor", "AMOR", 1.0},
      {"amor,", "amor", 0.0},
      {"ÁGUA viva", "água\u00a0VIVA", 1.0},
      {"CORAÇÃO", "coracao", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(sync::content_similarity(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// Gives each sync command test a fresh home, an open library and a local server standing in for
// the catalogue. The order of the members matters: they are built from top to bottom, so home is
// ready before TestApp, and server exists when at asks for its address. They are destroyed in
// reverse.
class SyncCommand : public ::testing::Test {
 protected:
  TempHome home;
  TestApp t;
  FakeServer server;
  CatalogueAt at{server.url()};
};

TEST_F(SyncCommand, MergesStoresTheTimeAndPrintsTheSummary) {
  // The answer mixes both forms a record may take: an object with named fields, where the optional
  // ones can be left out, and an array that gives the values by position: id, number, title,
  // lyrics, collection and theme, then two nulls.
  server.on(
      "GET", "/public/chorels",
      cantrela::testing::Reply::json(
          R"([{"id":"c1","number":3,"title":"Alvorada","lyrics":"luz da manhã","collection_name":"Coletânea VKR",)"
          R"("theme_name":"Louvor"},["c2",null,"Bonança","mar calmo","Outra","-",null,null]])"));
  Capture printed;
  Json r = t.ok("sync_songs_cmd");
  std::string out = printed.text();
  EXPECT_EQ(r.dump(), R"({"updated":0,"added":2,"removed":0})");
  EXPECT_NE(out.find("[sync] Sincronização concluída: 0 atualizados, 2 adicionados, 0 removidos\n"), std::string::npos)
      << out;
  Json last = t.ok("get_last_sync_time");
  ASSERT_TRUE(last.is_string());
  EXPECT_TRUE(std::regex_match(last.get<std::string>(), kRfc3339)) << last;
  EXPECT_EQ(t.ok("init_database")["lastSyncAt"], last);
  EXPECT_EQ(titles(t.ok("search_songs", {{"query", "manha"}, {"category", "Coletânea"}})["songs"]),
            std::vector<std::string>{"Alvorada"});
  // Has to be checked before the next line, which syncs again and so asks the server once more.
  EXPECT_EQ(server.requests("GET", "/public/chorels").size(), 1u);
  EXPECT_EQ(t.ok("sync_songs_cmd").dump(), R"({"updated":2,"added":0,"removed":0})");
}

TEST_F(SyncCommand, FailuresLeaveLibraryAndTimeAlone) {
  insert_row(t, {.title = "Alfa", .api_id = "a"});
  // Created after insert_row, since the trigger refuses every insert into songs, including one
  // made by the test itself.
  exec(t, "CREATE TRIGGER falha BEFORE INSERT ON songs BEGIN SELECT RAISE(ABORT, 'falha de teste'); END");
  std::string before = all_rows(t);
  // The first reply has an empty list as its body: if the status were ignored, it would pass for
  // an empty catalogue and "Alfa", linked and unedited, would be removed. The second is a record
  // with nothing but an id, which fails while it is read. The third is valid and fails inside the
  // merge, so it tests the rollback.
  struct Case {
    cantrela::testing::Reply reply;
    std::string error;
  } cases[] = {
      {cantrela::testing::Reply::json("[]", 404), "API retornou status 404 Not Found"},
      {cantrela::testing::Reply::json(R"([{"id":"a"}])"),
       "Erro ao deserializar resposta: error decoding response body"},
      {cantrela::testing::Reply::json(R"([["n",null,"Nova","l","Outra","-",null,null]])"),
       "Erro ao inserir song: falha de teste"},
  };
  for (auto& c : cases) {
    server.on("GET", "/public/chorels", c.reply);
    EXPECT_EQ(t.error("sync_songs_cmd"), c.error);
    EXPECT_EQ(all_rows(t), before);
    // Null means that no sync time was stored. The library starts without one, so a failure that
    // still saved the time would show here.
    EXPECT_EQ(t.ok("get_last_sync_time"), nullptr);
  }
}

TEST_F(SyncCommand, AutoSyncIsOffOnlyForExactlyFalse) {
  // Nothing has been saved yet, so this is the default. In the loop below, another case, a
  // trailing space, "0" and the empty text all leave the sync switched on.
  EXPECT_EQ(t.ok("get_auto_sync_enabled"), true);
  struct Case {
    const char* stored;
    bool expected;
  } cases[] = {{"false", false}, {"FALSE", true}, {"0", true}, {"", true}, {"true", true}, {"false ", true}};
  for (const auto& c : cases) {
    t.ok("save_setting", {{"key", "auto_sync_enabled"}, {"value", c.stored}});
    EXPECT_EQ(t.ok("get_auto_sync_enabled"), c.expected) << '"' << c.stored << '"';
  }
}

// A linked song is rewritten when any one value differs, a change of letter case included.
TEST(SyncMerge, EachChangedValueOfALinkedSongIsWritten) {
  ApiChorel base{.id = "c1",
                 .number = 3,
                 .title = "amor",
                 .lyrics = "letra",
                 .collection_name = "Outra",
                 .theme_name = "-",
                 .audio_url = "https://a/1.mp3",
                 .subtitle = std::vector<std::string>{"x"}};
  // Each change is applied to a copy of base, so the cases stay independent. The first changes
  // nothing and is still counted as updated, so the count cannot show that a value was written;
  // the comparison with expect_row does that.
  struct Case {
    const char* label;
    std::function<void(ApiChorel&)> change;
    std::string expect_row;
  } cases[] = {
      {"nothing", [](ApiChorel&) {}, "amor|letra|Avulsos|c1|3|-|0|https://a/1.mp3|[\"x\"]"},
      {"title case", [](ApiChorel& c) { c.title = "AMOR"; }, "AMOR|letra|Avulsos|c1|3|-|0|https://a/1.mp3|[\"x\"]"},
      {"lyrics", [](ApiChorel& c) { c.lyrics = "letra nova"; },
       "amor|letra nova|Avulsos|c1|3|-|0|https://a/1.mp3|[\"x\"]"},
      {"number", [](ApiChorel& c) { c.number = 0; }, "amor|letra|Avulsos|c1|-|-|0|https://a/1.mp3|[\"x\"]"},
      {"collection", [](ApiChorel& c) { c.collection_name = kCia; }, "amor|letra|CIA|c1|3|-|0|https://a/1.mp3|[\"x\"]"},
      {"theme", [](ApiChorel& c) { c.theme_name = "Louvor"; },
       "amor|letra|Avulsos|c1|3|Louvor|0|https://a/1.mp3|[\"x\"]"},
      {"audio", [](ApiChorel& c) { c.audio_url.reset(); }, "amor|letra|Avulsos|c1|3|-|0|-|[\"x\"]"},
      {"subtitle",
       [](ApiChorel& c) {
         c.subtitle = std::vector<std::string>{"x", "y"};
       },
       "amor|letra|Avulsos|c1|3|-|0|https://a/1.mp3|[\"x\",\"y\"]"},
  };
  for (const auto& c : cases) {
    TempHome home;
    TestApp t;
    EXPECT_EQ(counts(merge(t, {base})), R"({"updated":0,"added":1,"removed":0})");
    ApiChorel changed = base;
    c.change(changed);
    EXPECT_EQ(counts(merge(t, {changed})), R"({"updated":1,"added":0,"removed":0})") << c.label;
    EXPECT_EQ(row(t, "s.api_id = 'c1'"), c.expect_row) << c.label;
    // The stored title is read back because one case changes it to "AMOR". A total of exactly one
    // shows that the rewritten song can still be found and is not listed twice.
    std::string title = scalar(t, "SELECT title FROM songs WHERE api_id = 'c1'");
    EXPECT_EQ(t.ok("search_songs", {{"query", title}, {"category", "Todas"}})["total_count"], 1)
        << c.label << ": the index follows";
  }
}
