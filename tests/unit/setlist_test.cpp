// Setlist import: matching entries by catalogue id and by title, read-only.
#include <gtest/gtest.h>

#include "db/setlist.hpp"
#include "fake_server.hpp"
#include "library_helpers.hpp"

using namespace cantrela;
using namespace cantrela::testing;
using api::SetlistItem;

namespace {

struct Match {
  std::vector<std::string> songs;  // "title/collection" of each placed song
  std::vector<std::string> not_found;
  std::vector<std::string> statements;
};

// The log is opened on the same connection after the library has been filled, so it holds the
// statements of the matching alone. A failed match is reported as a test failure and gives back an
// empty Match, since there is no result to read.
Match match(TestApp& t, const std::vector<SetlistItem>& items) {
  auto db = t.db->lock();
  StatementLog log(**db);
  auto r = match_setlist(**db, items);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  Match m;
  if (!r) return m;
  for (const auto& s : r->songs) m.songs.push_back(s.title + "/" + s.collection);
  m.not_found = r->not_found_titles;
  m.statements = log.statements();
  return m;
}

// Counts the statements that contain the text, not its occurrences; each comparison adds 0 or 1.
size_t count_containing(const std::vector<std::string>& statements, const std::string& part) {
  size_t n = 0;
  for (const auto& s : statements) n += s.find(part) != std::string::npos;
  return n;
}

// "Graça" exists twice without a catalogue id, so its title is ambiguous. "Luz" is already linked
// to c9, and "água" is stored in lower case to show where case folding stops.
void library(TestApp& t) {
  insert_row(t, {.title = "Alvorada", .collection = "Coletânea", .api_id = "c1"});
  insert_row(t, {.title = "Bonança", .collection = "Coletânea", .api_id = "c2"});
  insert_row(t, {.title = "Amor", .collection = "CIA"});
  insert_row(t, {.title = "Graça", .collection = "CIA"});
  insert_row(t, {.title = "Graça", .collection = "Avulsos"});
  insert_row(t, {.title = "água", .collection = "Avulsos"});
  insert_row(t, {.title = "Luz", .collection = "Avulsos", .api_id = "c9"});
}

}  // namespace

// Placed songs follow the order of the setlist, repeats included. A title counts only if exactly
// one unlinked song has it. All ids go into one query, and the title query runs only when some
// entry is left over, so an empty setlist runs none.
TEST(SetlistMatch, PlacesByIdThenByUniqueTitle) {
  TempHome home;
  TestApp t;
  library(t);
  struct Case {
    std::vector<SetlistItem> items;
    std::vector<std::string> songs, not_found;
    size_t id_queries, title_queries;
  } cases[] = {
      {{}, {}, {}, 0, 0},
      {{{"c1", "x"}, {"c2", "y"}, {"c1", "z"}},
       {"Alvorada/Coletânea", "Bonança/Coletânea", "Alvorada/Coletânea"},
       {},
       1,
       0},
      // Unknown ids: by title, ASCII case and surrounding blanks ignored.
      {{{"n1", " Amor "}, {"n2", "AMOR"}, {"c2", "Bonança"}}, {"Amor/CIA", "Amor/CIA", "Bonança/Coletânea"}, {}, 1, 1},
      // The same title in two collections, a title held only by a linked song, a non-ASCII case
      // difference, no such song: unplaced, raw and repeated.
      {{{"n1", "Graça"}, {"n2", "  Luz "}, {"n3", "Água"}, {"n4", "Nada"}, {"n5", "  Luz "}},
       {},
       {"Graça", "  Luz ", "Água", "Nada", "  Luz "},
       1,
       1},
      {{{"n1", "água"}, {"c1", "Alvorada"}}, {"água/Avulsos", "Alvorada/Coletânea"}, {}, 1, 1},
  };
  for (const auto& c : cases) {
    Match m = match(t, c.items);
    EXPECT_EQ(m.songs, c.songs);
    EXPECT_EQ(m.not_found, c.not_found);
    EXPECT_EQ(count_containing(m.statements, "s.api_id IN"), c.id_queries);
    EXPECT_EQ(count_containing(m.statements, "s.title COLLATE NOCASE IN"), c.title_queries);
    EXPECT_EQ(m.statements.size(), c.id_queries + c.title_queries) << "reads nothing else, writes nothing";
  }
}

// Titles are trimmed and reduced to one per ASCII-caseless key, the first spelling standing for
// the rest: three forms of "Amor" become a single value, yet each entry still gets its song. The
// title "x" is not looked up because c1 was already placed by id.
TEST(SetlistMatch, OneTitlePerKeyWithOnePlaceholderPerValue) {
  TempHome home;
  TestApp t;
  library(t);
  Match m = match(t, {{"n1", " Amor "}, {"n2", "amor"}, {"n3", "AMOR "}, {"c1", "x"}, {"n4", "Nada"}});
  ASSERT_EQ(m.statements.size(), 2u);
  EXPECT_NE(m.statements[0].find("s.api_id IN ('n1', 'n2', 'n3', 'c1', 'n4')"), std::string::npos) << m.statements[0];
  EXPECT_NE(m.statements[1].find("s.title COLLATE NOCASE IN ('Amor', 'Nada')"), std::string::npos) << m.statements[1];
  EXPECT_EQ(m.songs, (std::vector<std::string>{"Amor/CIA", "Amor/CIA", "Amor/CIA", "Alvorada/Coletânea"}));
  EXPECT_EQ(m.not_found, std::vector<std::string>{"Nada"});
}

// The order of the members matters: the home has to be in place before the app is built, and the
// server must exist before its address is handed to CatalogueAt.
class ImportSetlistCommand : public ::testing::Test {
 protected:
  TempHome home;
  TestApp t;
  FakeServer server;
  CatalogueAt at{server.url()};
};

TEST_F(ImportSetlistCommand, AnswersSongsAndUnplacedTitles) {
  library(t);
  // The entries are deliberately mixed: some are objects and one is an [id, title] pair, and both
  // forms have to be read.
  server.on("GET", "/public/setlists/culto-1",
            cantrela::testing::Reply::json(
                R"([{"id":"c2","title":"Bonança"},["n1"," amor "],{"id":"n2","title":"Graça"}])"));
  // A snapshot of every song, taken again after the import. Without ifnull a song lacking an
  // api_id would make the whole expression null, and group_concat would leave it out.
  std::string before = scalar(t, "SELECT group_concat(id || title || ifnull(api_id, ''), ',') FROM songs");
  Json r = t.ok("import_setlist", {{"setlistId", "culto-1"}});
  ASSERT_EQ(r["songs"].size(), 2u);
  EXPECT_EQ(r.begin().key(), "songs");
  EXPECT_EQ(r["songs"][0]["apiId"], "c2");
  // The title comes from the library, not from the setlist, where it was written " amor ".
  EXPECT_EQ(r["songs"][1]["title"], "Amor");
  EXPECT_EQ(r["songs"][1].begin().key(), "id");
  EXPECT_EQ(r["notFoundTitles"], Json::array({"Graça"}));
  EXPECT_EQ(scalar(t, "SELECT group_concat(id || title || ifnull(api_id, ''), ',') FROM songs"), before)
      << "nothing linked or added";

  // An empty setlist is a valid one and gives two empty lists, not the error for an unknown id.
  server.on("GET", "/public/setlists/vazio", cantrela::testing::Reply::json("[]"));
  EXPECT_EQ(t.ok("import_setlist", {{"setlistId", "vazio"}}).dump(), R"({"songs":[],"notFoundTitles":[]})");

  EXPECT_EQ(t.error("import_setlist", {{"setlistId", "nao-existe"}}), "Setlist não encontrado");
  // An id of ".." would step up in the request path, so it gets the same answer as an unknown
  // setlist, and the server has seen no request for it.
  EXPECT_EQ(t.error("import_setlist", {{"setlistId", ".."}}), "Setlist não encontrado");
  EXPECT_TRUE(server.requests("GET", "/public/setlists/..").empty());
}
