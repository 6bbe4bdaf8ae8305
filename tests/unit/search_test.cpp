// The library search: which path a query takes, the full-text expression, the ranking,
// the category filter, the page window and the totals.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/pt_text.hpp"
#include "db/search_query.hpp"
#include "db/songs.hpp"
#include "library_helpers.hpp"

using namespace cantrela;
using namespace cantrela::testing;

namespace {

// Synthetic titles and lyrics; the numbers are chosen for the number path.
void fill_library(TestApp& t) {
  // The numbers beginning with 12 serve the prefix search, and rows without a number can be
  // reached only by text or listing. "Canção Forte" repeats the phrase "coração valente" five
  // times in its lyrics, yet must rank below the two songs that have it in the title.
  const Row rows[] = {
      {.title = "Alvorada", .content = "luz da manhã", .collection = "Coletânea", .number = 123},
      {.title = "Bonança", .content = "mar calmo", .collection = "Avulsos", .number = 1230},
      {.title = "Cântico Novo", .content = "canto novo", .collection = "Coletânea", .number = 1231},
      {.title = "Doce Paz", .content = "paz serena", .collection = "CIA", .number = 12300},
      {.title = "Estrela", .content = "brilho", .collection = "Coletânea", .number = 12},
      {.title = "Fonte", .content = "água viva", .collection = "Coletânea", .number = 7},
      {.title = "Coração Valente", .content = "firme e forte", .collection = "CIA"},
      {.title = "Coração Valente II",
       .content = "coração valente coração valente coração valente",
       .collection = "CIA"},
      {.title = "Canção Forte",
       .content = "coração valente coração valente coração valente coração valente coração valente",
       .collection = "Avulsos"},
      {.title = "Versão Antiga", .content = "versão 12ab do coro", .collection = "Avulsos"},
      {.title = "O Sangue de Jesus Tem Poder", .content = "sangue precioso", .collection = "Coletânea"},
      {.title = "SANGUE DE JESUS!", .content = "hino", .collection = "Coletânea"},
      {.title = "Jesus Voltará", .content = "o sangue de Jesus lava", .collection = "Coletânea"},
  };
  for (const auto& r : rows) insert_row(t, r);
}

// A null limit or offset is left out of the arguments altogether, so the command's own defaults
// are what gets tested, not its handling of null.
Json search(TestApp& t, const std::string& q, const std::string& cat = "Todas", Json limit = nullptr,
            Json offset = nullptr) {
  Json args = {{"query", q}, {"category", cat}};
  if (!limit.is_null()) args["limit"] = limit;
  if (!offset.is_null()) args["offset"] = offset;
  return t.ok("search_songs", args);
}

// Sorting the ids turns the answer into a set, so two spellings of a query can be compared without
// depending on how their results are ranked.
std::vector<int64_t> sorted_ids(const Json& r) {
  std::vector<int64_t> out;
  for (const auto& s : r["songs"]) out.push_back(s["id"].get<int64_t>());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SearchSongs, PathsRankingAndWindows) {
  TempHome home;
  TestApp t;
  fill_library(t);
  // Numbered songs come first in numeric order (7, 12, 123, 1230, 1231, 12300), then the others by
  // title. Queries that leave nothing to search for must return exactly this.
  const std::vector<std::string> listing = {"Fonte",
                                            "Estrela",
                                            "Alvorada",
                                            "Bonança",
                                            "Cântico Novo",
                                            "Doce Paz",
                                            "Canção Forte",
                                            "Coração Valente",
                                            "Coração Valente II",
                                            "Jesus Voltará",
                                            "O Sangue de Jesus Tem Poder",
                                            "SANGUE DE JESUS!",
                                            "Versão Antiga"};
  // Digits are matched as typed against the start of the number, so "007" does not find song 7. A
  // number too long for 64 bits gives an empty page, not an error. The category is compared
  // exactly: "cia" finds nothing where "CIA" finds three songs.
  struct Case {
    std::string query;
    std::string category;
    Json limit, offset;
    std::vector<std::string> titles;  // the whole page, in order
    // Counts the matches beyond the page as well, as with 13 for a page of two. For the listing
    // and the number search it is 0 when the page itself is empty, as with limit 0 or an offset
    // past the end; the text search still answers 3 at offset 3.
    int64_t total;
  } cases[] = {
      // Digits only, after trimming: number prefix, exact number first, across collections.
      {" 123 ", "Todas", nullptr, nullptr, {"Alvorada", "Bonança", "Cântico Novo", "Doce Paz"}, 4},
      {"12", "Todas", nullptr, nullptr, {"Estrela", "Alvorada", "Bonança", "Cântico Novo", "Doce Paz"}, 5},
      {"12", "Coletânea", nullptr, nullptr, {"Estrela", "Alvorada", "Cântico Novo"}, 3},
      {"007", "Todas", nullptr, nullptr, {}, 0},
      {"99999999999999999999", "Todas", nullptr, nullptr, {}, 0},
      // Not only digits: the text path.
      {"12a", "Todas", nullptr, nullptr, {"Versão Antiga"}, 1},
      {"+12", "Todas", nullptr, nullptr, {"Versão Antiga"}, 1},
      // Nothing left to search for: the listing, numbered songs first.
      {"***", "Todas", nullptr, nullptr, listing, 13},
      {" \t\u00a0", "Todas", nullptr, nullptr, listing, 13},
      {"", "CIA", nullptr, nullptr, {"Doce Paz", "Coração Valente", "Coração Valente II"}, 3},
      {"", "cia", nullptr, nullptr, {}, 0},
      {"coração", "cia", nullptr, nullptr, {}, 0},
      // Exact normalised title, then title matches, then the rest by bm25.
      {"CORAÇÃO VALENTE", "Todas", nullptr, nullptr, {"Coração Valente", "Coração Valente II", "Canção Forte"}, 3},
      {"sangue de jesus",
       "Todas",
       nullptr,
       nullptr,
       {"SANGUE DE JESUS!", "O Sangue de Jesus Tem Poder", "Jesus Voltará"},
       3},
      {"xyzzy", "Todas", nullptr, nullptr, {}, 0},
      // Windows: past the end, limit 0.
      {"", "Todas", nullptr, 100, {}, 0},
      {"12", "Todas", nullptr, 5, {}, 0},
      {"coração", "Todas", nullptr, 3, {}, 3},
      {"coração", "Todas", 1, 2, {"Canção Forte"}, 3},
      {"", "Todas", 0, nullptr, {}, 0},
      {"", "Todas", 2, 1, {"Estrela", "Alvorada"}, 13},
  };
  for (const auto& c : cases) {
    Json r = search(t, c.query, c.category, c.limit, c.offset);
    std::string label =
        "\"" + c.query + "\" in " + c.category + " limit " + c.limit.dump() + " offset " + c.offset.dump();
    EXPECT_EQ(titles(r["songs"]), c.titles) << label;
    EXPECT_EQ(r["total_count"], c.total) << label;
    // The first key is checked because the order of the fields in the reply is part of what is
    // expected.
    EXPECT_EQ(r.begin().key(), "songs");
  }
}

TEST(SearchSongs, CaseAndAccentsFindTheSameSongs) {
  TempHome home;
  TestApp t;
  fill_library(t);
  auto expected = sorted_ids(search(t, "coracao"));
  // Fixes the size first; if the reference search found nothing, the comparisons below would pass
  // on empty lists.
  EXPECT_EQ(expected.size(), 3u);
  for (const char* q : {"Coração", "CORAÇÃO", "coração", "CORACAO"}) EXPECT_EQ(sorted_ids(search(t, q)), expected) << q;
  EXPECT_EQ(sorted_ids(search(t, "AGUA")), sorted_ids(search(t, "Água"))) << "lyrics too";
  EXPECT_EQ(search(t, "agua")["total_count"], 1);
}

TEST(SearchSongs, LimitDefaultsTo100AndStopsAt500) {
  TempHome home;
  TestApp t;
  // One recursive statement adds 600 songs numbered 1 to 600 with the same word in their lyrics,
  // more than the largest page allowed.
  exec(t,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO songs (title, content, collection_id, number) "
       "SELECT 'Louvor ' || i, 'refrão comum', (SELECT id FROM collections WHERE name = 'Avulsos'), i FROM n");
  // The expected page for each requested limit: 100 when none is given, and 500 for anything above
  // that, including 4294967295, the largest 32-bit unsigned value.
  struct Case {
    Json limit;
    size_t page;
  } cases[] = {{nullptr, 100}, {1000, 500}, {500, 500}, {4294967295LL, 500}, {7, 7}};
  for (const auto& c : cases) {
    // One query for each path (listing, text, number), as the default and the cap have to hold on
    // all three.
    for (const char* q : {"", "refrão", "1"}) {
      Json r = search(t, q, "Todas", c.limit);
      // Only 111 songs have a number starting with 1, so with a limit of 500 that query is
      // expected to give min(500, 111) = 111, while the other two fill the page.
      EXPECT_EQ(r["songs"].size(), std::min<size_t>(c.page, q == std::string("1") ? 111 : 600))
          << q << " limit " << c.limit.dump();
    }
  }
  EXPECT_EQ(search(t, "refrão")["total_count"], 600);
  EXPECT_EQ(search(t, "1")["total_count"], 111);  // 1, 10-19, 100-199
}

// Stop words are recognised regardless of case and accents ("Às" is dropped), but if nothing else
// is left they are all kept, so "de a o" still searches. "de," is not a stop word, because its
// comma belongs to the term. Characters with a meaning in the query syntax are deleted without
// leaving a gap, which joins their neighbours into "abcdefghij"; apostrophe and hyphen stay,
// protected by the quotes.
TEST(FtsExpression, StripsStopWordsAndQuotesPrefixTerms) {
  struct Case {
    const char* query;
    const char* expr;
  } cases[] = {
      {"O Sangue de Jesus", R"("Sangue"* "Jesus"*)"},
      {"de a o", R"("de"* "a"* "o"*)"},
      {"DE À É", R"("DE"* "À"* "É"*)"},
      {"de, amor", R"("de,"* "amor"*)"},
      {"Às   águas\tvivas", R"("águas"* "vivas"*)"},
      {"a\"b(c)d*e:f\\g^h{i}j", R"("abcdefghij"*)"},
      {"d'água santo-amaro", R"("d'água"* "santo-amaro"*)"},
      {"*** ((", ""},
      {"  \u3000 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(db::songs::sanitize_fts_query(c.query), c.expr) << c.query;
}

// Punctuation is removed without leaving a space, so "São-Paulo" becomes "saopaulo", while runs of
// blanks shrink to one and the ends are trimmed. Only some accents are folded: "Å" is lowered to
// "å" but keeps its ring, and "ö" becomes "o".
TEST(NormalizePt, FoldsCaseAccentsAndPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CORAÇÃO", "coracao"},
      {"  SANGUE  DE\tJESUS! ", "sangue de jesus"},
      {"d'Água, Viva?", "dagua viva"},
      {"Ñandú ÖÜË", "nandu oue"},
      {"(São-Paulo).;:", "saopaulo"},
      {"Ångström ß", "ångstrom ß"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(db::songs::normalize_pt(c.in), c.out) << c.in;
}

// The early-exit comparison gives what comparing the two whole normalised texts gives.
TEST(NormalizePt, ComparisonStopsEarlyWithTheSameAnswer) {
  // Picked to catch a comparison that stops too soon or too late: "GUARDA-ME" starts like "gu" but
  // goes on, "Gu!" ends in a character that normalises to nothing, and "(!)" must equal the empty
  // query.
  const char* texts[] = {"GU",
                         "Gu!",
                         " gu ",
                         "GUARDA-ME",
                         "G U",
                         "g  u",
                         "GÚ",
                         "Água Viva",
                         "AGUA VIVA",
                         "água-viva",
                         "AGUAVIVA",
                         "",
                         "(!)",
                         "SANGUE DE JESUS!",
                         "Sangue  de\tJesus",
                         "sangue dé jesus",
                         "gu\x01"};
  const char* queries[] = {"gu", "GU", "água viva", "agua-viva", "sangue de jesus", "", "g u", "gú"};
  for (const char* q : queries) {
    // The two arguments are not alike: normalized_equals() takes the text raw and the query
    // already normalised, so the query is prepared once for all the texts.
    std::string nq = db::songs::normalize_pt(q);
    for (const char* t : texts) {
      EXPECT_EQ(db::songs::normalized_equals(t, nq), db::songs::normalize_pt(t) == nq) << t << " / " << q;
    }
  }
}
