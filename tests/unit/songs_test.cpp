// Songs and collections: the operator's add, edit and delete, the duplicate rule, the Song
// record read from a row, and the collection listing.
#include <gtest/gtest.h>

#include "library_helpers.hpp"

using namespace cantrela;
using namespace cantrela::testing;

namespace {

// The number key is left out when no number is given, which is a different request from the
// explicit null that FreshSongReadsBackWithEveryKey sends. The content is built from the title
// exactly as passed, so song_args("água", "CIA") sends the lyrics "letra de água".
Json song_args(const std::string& title, const std::string& collection, std::optional<int64_t> number = {}) {
  Json a = {{"title", title}, {"content", "letra de " + title}, {"collectionName", collection}};
  if (number) a["number"] = *number;
  return a;
}

// An edit finds its song by id and carries the title under newTitle, where song_args uses title.
// The content is fixed to "nova letra", which song_args cannot build, so a stored row shows
// whether an edit reached it.
Json edit_args(int64_t id, const std::string& title, const std::string& collection,
               std::optional<int64_t> number = {}) {
  Json a = {{"id", id}, {"newTitle", title}, {"content", "nova letra"}, {"collectionName", collection}};
  if (number) a["number"] = *number;
  return a;
}

// COLLATE BINARY makes the title match byte for byte, so "AMOR" and "amor" are told apart whatever
// collation the column has. No match gives -1, which fails the ASSERT_GT after the first lookup.
// Title and collection are spliced into the SQL, so they must not contain a single quote.
int64_t id_of(TestApp& t, const std::string& title, const std::string& collection) {
  std::string v = scalar(t, "SELECT s.id FROM songs s JOIN collections c ON c.id = s.collection_id WHERE s.title = '" +
                                title + "' COLLATE BINARY AND c.name = '" + collection + "'");
  return v == "<none>" ? -1 : std::stoll(v);
}

}  // namespace

// One library, edited step by step; each step's answer and the rows it leaves.
TEST(SongCommands, EditCasesInOrder) {
  TempHome home;
  TestApp t;
  t.ok("add_song", song_args("  AMOR \t", "CIA", 3));
  t.ok("add_song", song_args("ÁGUA", "CIA"));
  int64_t amor = id_of(t, "AMOR", "CIA");
  ASSERT_GT(amor, 0) << "the title is stored trimmed";

  // The steps share one library, so their order matters: the duplicate "amor" is refused because
  // "AMOR" was added before the table runs. The successful steps leave three songs in CIA (the
  // edited one, "ÁGUA" and "água") and one in Avulsos, which the collection listing below counts
  // again. With four songs stored, 42 belongs to none of them.
  struct Step {
    const char* command;
    Json args;
    const char* error;  // nullptr: succeeds
  } steps[] = {
      {"add_song", song_args(" \t\u00a0 ", "CIA"), "Título não pode ser vazio"},
      {"add_song", song_args("amor", "CIA"), "Já existe um louvor com o título 'amor' nesta coleção"},
      {"add_song", song_args("  amor ", "CIA"), "Já existe um louvor com o título 'amor' nesta coleção"},
      {"add_song", song_args("amor", "Avulsos"), nullptr},
      // NOCASE folds ASCII letters only.
      {"add_song", song_args("água", "CIA"), nullptr},
      {"update_song", edit_args(amor, "Amor", "CIA"), nullptr},
      {"update_song", edit_args(amor, "amor", "CIA", 9), nullptr},
      {"update_song", edit_args(amor, "ÁGUA", "CIA"), "Já existe um louvor com o título 'ÁGUA' nesta coleção"},
      {"update_song", edit_args(amor, "   ", "CIA"), "Título não pode ser vazio"},
      {"update_song", edit_args(42, "Qualquer", "Nova Coleção"), "Louvor com id 42 não encontrado"},
      {"delete_song", {{"id", 42}}, "Louvor com id 42 não encontrado"},
  };
  for (const auto& s : steps) {
    auto r = t.call(s.command, s.args);
    ASSERT_TRUE(r.has_value());
    if (s.error) {
      EXPECT_FALSE(r->ok) << s.command << " " << s.args.dump();
      EXPECT_EQ(r->error, s.error) << s.args.dump();
    } else {
      EXPECT_TRUE(r->ok) << s.command << " " << s.args.dump() << ": " << r->error;
      EXPECT_EQ(r->value, nullptr);
    }
  }

  // The last successful edit: own title in another case, number 9, override set.
  EXPECT_EQ(scalar(t, "SELECT title || '|' || number || '|' || content || '|' || override FROM songs WHERE id = " +
                          std::to_string(amor)),
            "amor|9|nova letra|1");
  t.ok("update_song", edit_args(amor, "amor", "CIA"));
  EXPECT_EQ(scalar(t, "SELECT number FROM songs WHERE id = " + std::to_string(amor)), "<null>")
      << "an edit without a number clears it";

  // A failed edit that named a new collection leaves it behind, empty; names sort by bytes.
  Json init = t.ok("init_database");
  EXPECT_EQ(init["collections"].dump(),
            R"([{"name":"Avulsos","song_count":1},{"name":"CIA","song_count":3},)"
            R"({"name":"Coletânea","song_count":0},{"name":"Nova Coleção","song_count":0}])");

  t.ok("delete_song", {{"id", amor}});
  EXPECT_EQ(scalar(t, "SELECT COUNT(*) FROM songs WHERE id = " + std::to_string(amor)), "0");
  // Avulsos still holds its own "amor", so the search is narrowed to CIA; otherwise that song
  // could be found and hide whether the deleted one had left the index.
  EXPECT_EQ(t.ok("search_songs", {{"query", "amor"}, {"category", "CIA"}})["total_count"], 0)
      << "the full-text index follows the delete";
}

TEST(SongCommands, FreshSongReadsBackWithEveryKey) {
  TempHome home;
  TestApp t;
  t.ok("add_song", {{"title", "Graça"}, {"content", ""}, {"collectionName", "Avulsos"}, {"number", nullptr}});
  Json r = t.ok("search_songs", {{"query", ""}, {"category", "Todas"}});
  ASSERT_EQ(r["songs"].size(), 1u);
  // A copy, so that erasing the id, which the database assigns, leaves r intact for the last
  // check. Comparing dumps also fixes the order of the keys, and the last line puts id in front of
  // them.
  Json s = r["songs"][0];
  s.erase("id");
  EXPECT_EQ(s.dump(),
            R"({"title":"Graça","content":"","collection":"Avulsos","apiId":null,"number":null,"themeName":"-",)"
            R"("isOverride":true,"addedAt":null,"audioUrl":null,"subtitle":null})");
  EXPECT_EQ(r["songs"][0].begin().key(), "id");
}

TEST(SongCommands, DeleteAnswersNullAndTakesTheSongOut) {
  TempHome home;
  TestApp t;
  int64_t id = insert_row(t, {.title = "Alvorada", .api_id = "cat-1"});
  EXPECT_EQ(t.ok("delete_song", {{"id", id}}), nullptr);
  // The same id is now unknown, so the first call really removed the row; a null answer alone
  // would not show that.
  EXPECT_EQ(t.error("delete_song", {{"id", id}}), "Louvor com id " + std::to_string(id) + " não encontrado");
}

// Row → Song: subtitle and override fall back, any other unreadable column fails the read.
TEST(SongRecord, ColumnsReadStrictlyExceptOverrideAndSubtitle) {
  TempHome home;
  TestApp t;
  int64_t id = insert_row(t, {.title = "Alvorada", .number = 1});
  // Each case rewrites a column of the same row, and values set by earlier cases stay. Subtitle is
  // read as a JSON array of strings: a number among the elements, an object or plain text gives
  // null instead of an error. Override is true for the non-zero integer 2, while NULL and the text
  // 'sim' read as false.
  struct Case {
    const char* set;
    const char* expect_key;
    Json expect;
  } cases[] = {
      {"subtitle = '[\"a\",\"b\\nc\",\"é\"]'", "subtitle", Json::array({"a", "b\nc", "é"})},
      {"subtitle = 'não é json'", "subtitle", nullptr},
      {"subtitle = '[1, \"a\"]'", "subtitle", nullptr},
      {"subtitle = '{\"a\":\"b\"}'", "subtitle", nullptr},
      {"subtitle = 7", "subtitle", nullptr},
      {"override = NULL", "isOverride", false},
      {"override = 'sim'", "isOverride", false},
      {"override = 2", "isOverride", true},
      {"override = 0", "isOverride", false},
      {"theme_name = NULL", "themeName", nullptr},
      {"added_at = '2024-05-01T10:00:00+00:00', audio_url = 'https://x/a.mp3'", "audioUrl", "https://x/a.mp3"},
  };
  for (const auto& c : cases) {
    exec(t, std::string("UPDATE songs SET ") + c.set + " WHERE id = " + std::to_string(id));
    Json r = t.ok("search_songs", {{"query", ""}, {"category", "Todas"}});
    ASSERT_EQ(r["songs"].size(), 1u) << c.set;
    EXPECT_EQ(r["songs"][0][c.expect_key], c.expect) << c.set;
    EXPECT_EQ(r["songs"][0]["title"], "Alvorada") << "the rest of the row reads normally";
  }

  // SQLite keeps 'doze' as text even in an integer column because it does not look like a number,
  // so the strict read meets the wrong type.
  exec(t, "UPDATE songs SET number = 'doze' WHERE id = " + std::to_string(id));
  EXPECT_EQ(t.error("search_songs", {{"query", ""}, {"category", "Todas"}}),
            "Erro ao ler resultado: Invalid column type Text at index: 5, name: number");
  // Number goes back to 1 first, leaving api_id as the one unreadable column. A blob is not
  // converted by column affinity, so it is still a blob when read.
  exec(t, "UPDATE songs SET number = 1, api_id = x'00' WHERE id = " + std::to_string(id));
  EXPECT_EQ(t.error("search_songs", {{"query", ""}, {"category", "Todas"}}),
            "Erro ao ler resultado: Invalid column type Blob at index: 4, name: api_id");
}

TEST(Collections, GetOrCreateMatchesExactlyAndCreatesOnce) {
  TempHome home;
  TestApp t;
  // The function is called directly on the locked connection, not through a command, because the
  // test compares the ids it returns. An equal id means the collection was found, a different id
  // that a new one was created.
  auto db = t.db->lock();
  auto cia = get_or_create_collection(**db, "CIA");
  ASSERT_TRUE(cia.ok());
  EXPECT_EQ(*get_or_create_collection(**db, "CIA"), *cia);
  auto lower_cia = get_or_create_collection(**db, "cia");
  ASSERT_TRUE(lower_cia.ok());
  EXPECT_NE(*lower_cia, *cia) << "names compare exactly";
  auto padded = get_or_create_collection(**db, " CIA");
  ASSERT_TRUE(padded.ok());
  EXPECT_NE(*padded, *cia) << "no trimming";
  EXPECT_EQ(*get_or_create_collection(**db, "cia"), *lower_cia);
}
