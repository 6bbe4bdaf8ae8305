/*
 * Stores, edits and searches songs, and turns rows into Song values and JSON. search_songs picks
 * one of three paths: digits search by number, an empty query lists, and other text goes to
 * full-text search. Each path ranks a page of ids in a CTE, then joins back for the full rows,
 * which read_page passes to read_song. The setlist lookups share that reader, so their SELECTs
 * must all use kSongColumns in the order read_song expects.
 */
#include "db/songs.hpp"

#include <charconv>

#include "base/text.hpp"
#include "db/collections.hpp"
#include "db/pt_text.hpp"
#include "db/search_query.hpp"

namespace cantrela {

// ---- Song ----

Json to_json(const Song& s) {
  // Empty optionals are written as null, so each key is present whatever the song holds.
  Json j = Json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["content"] = s.content;
  j["collection"] = s.collection;
  j["apiId"] = s.api_id ? Json(*s.api_id) : Json(nullptr);
  j["number"] = s.number ? Json(*s.number) : Json(nullptr);
  j["themeName"] = s.theme_name ? Json(*s.theme_name) : Json(nullptr);
  j["isOverride"] = s.is_override;
  j["addedAt"] = s.added_at ? Json(*s.added_at) : Json(nullptr);
  j["audioUrl"] = s.audio_url ? Json(*s.audio_url) : Json(nullptr);
  j["subtitle"] = s.subtitle ? Json(*s.subtitle) : Json(nullptr);
  return j;
}

Json to_json(const SearchResult& r) {
  Json j = Json::object();
  j["songs"] = Json::array();
  for (const auto& s : r.songs) j["songs"].push_back(to_json(s));
  // This key is in snake case, unlike the camelCase keys of a song; readers of the JSON depend on
  // the exact spelling.
  j["total_count"] = r.total_count;
  return j;
}

namespace {

std::string type_error(const Stmt& st, int col) {
  // Indexed by SQLite's type codes, which run from 1 (integer) to 5 (null); the empty first entry
  // fills the unused 0. Text in column 0 thus reports "Invalid column type Text at index: 0".
  static const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  return "Invalid column type " + std::string(names[st.column_type(col)]) + " at index: " + std::to_string(col) +
         ", name: " + st.column_name(col);
}

Result<int64_t> strict_int(const Stmt& st, int col) {
  // The type is checked first because SQLite would otherwise convert silently, reading the text
  // "abc" as 0.
  if (st.column_type(col) != SQLITE_INTEGER) return err(type_error(st, col));
  return st.int64(col);
}

Result<std::optional<int64_t>> strict_opt_int(const Stmt& st, int col) {
  // NULL is a valid absence here, while a value of another type is still an error.
  if (st.is_null(col)) return std::optional<int64_t>();
  auto v = strict_int(st, col);
  if (!v) return Error{v.error()};
  return std::optional<int64_t>(*v);
}

Result<std::optional<std::string>> strict_opt_text(const Stmt& st, int col) {
  if (st.is_null(col)) return std::optional<std::string>();
  auto v = st.strict_text(col);
  if (!v) return Error{v.error()};
  return std::optional<std::string>(std::move(*v));
}

// A JSON array of strings, or nothing for anything else.
std::optional<std::vector<std::string>> parse_subtitle(const Stmt& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  // With exceptions off, malformed JSON yields a discarded value, which is not an array and so
  // ends as nothing.
  Json j = Json::parse(st.text(col), nullptr, /*allow_exceptions=*/false);
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const auto& item : j) {
    // One wrong item discards the whole list: ["a", 1] gives nothing, whereas [] gives a present
    // but empty list.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Columns are read by position, 0 to 10, so a change to kSongColumns has to be matched here. The
// first column of a wrong type fails the row, except for the override flag and the subtitle, which
// fall back to false and nothing.
Result<Song> read_song(const Stmt& st) {
  Song s;
  auto id = strict_int(st, 0);
  if (!id) return Error{id.error()};
  s.id = *id;
  auto title = st.strict_text(1);
  if (!title) return Error{title.error()};
  s.title = std::move(*title);
  auto content = st.strict_text(2);
  if (!content) return Error{content.error()};
  s.content = std::move(*content);
  auto collection = st.strict_text(3);
  if (!collection) return Error{collection.error()};
  s.collection = std::move(*collection);
  auto api_id = strict_opt_text(st, 4);
  if (!api_id) return Error{api_id.error()};
  s.api_id = std::move(*api_id);
  auto number = strict_opt_int(st, 5);
  if (!number) return Error{number.error()};
  s.number = *number;
  auto theme = strict_opt_text(st, 6);
  if (!theme) return Error{theme.error()};
  s.theme_name = std::move(*theme);
  // NULL or a non-integer counts as false instead of failing the row.
  s.is_override = st.column_type(7) == SQLITE_INTEGER && st.int64(7) != 0;
  auto added = strict_opt_text(st, 8);
  if (!added) return Error{added.error()};
  s.added_at = std::move(*added);
  auto audio = strict_opt_text(st, 9);
  if (!audio) return Error{audio.error()};
  s.audio_url = std::move(*audio);
  s.subtitle = parse_subtitle(st, 10);
  return s;
}

namespace db::songs {

namespace {

std::string duplicate_text(const std::string& title) {
  return "Já existe um louvor com o título '" + title + "' nesta coleção";
}

std::string not_found_text(int64_t id) { return "Louvor com id " + std::to_string(id) + " não encontrado"; }

}  // namespace

// ---- add, edit, delete ----

Status add_song(Db& db, const std::string& title, const std::string& content, const std::string& collection,
                std::optional<int64_t> number) {
  std::string t = trim(title);
  // Checked before the collection is touched, so a blank title cannot create one.
  if (t.empty()) return err("Título não pode ser vazio");
  auto cid = get_or_create_collection(db, collection);
  if (!cid) return cid.error("Erro ao buscar/criar coleção: ");

  auto st =
      db.prepare("INSERT INTO songs (title, content, collection_id, number, override) VALUES (?1, ?2, ?3, ?4, 1)");
  if (!st) return st.error("Erro ao inserir louvor: ");
  Status s = st->bind_all(t, content, *cid, number);
  if (s) {
    s = st->run();
    // The extended code tells a duplicate title from other constraint failures. It belongs to the
    // latest call on the connection, so it must be read before any further database work.
    if (!s && sqlite3_extended_errcode(db.handle()) == SQLITE_CONSTRAINT_UNIQUE) return err(duplicate_text(t));
  }
  if (!s) return s.error("Erro ao inserir louvor: ");
  return {};
}

Status update_song(Db& db, int64_t id, const std::string& new_title, const std::string& content,
                   const std::string& collection, std::optional<int64_t> number) {
  std::string t = trim(new_title);
  if (t.empty()) return err("Título não pode ser vazio");
  auto cid = get_or_create_collection(db, collection);
  if (!cid) return cid.error("Erro ao buscar/criar coleção: ");

  {
    // The column's NOCASE collation applies to the comparison.
    auto dup = db.prepare("SELECT 1 FROM songs WHERE title = ?1 AND collection_id = ?2 AND id != ?3 LIMIT 1");
    // Excluding the song's own id lets it be saved under its present title, or with just the case
    // changed.
    if (!dup) return dup.error("Erro ao verificar duplicata: ");
    Status s = dup->bind_all(t, *cid, id);
    if (!s) return s.error("Erro ao verificar duplicata: ");
    auto row = dup->step();
    if (!row) return row.error("Erro ao verificar duplicata: ");
    if (*row) return err(duplicate_text(t));
  }

  // Setting override to 1 marks the song as locally edited, the same value add_song inserts.
  auto st = db.prepare(
      "UPDATE songs SET title = ?1, content = ?2, collection_id = ?3, number = ?4, override = 1 WHERE id = ?5");
  if (!st) return st.error("Erro ao atualizar louvor: ");
  Status s = st->bind_all(t, content, *cid, number, id);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao atualizar louvor: ");
  // An UPDATE that matches no row still succeeds in SQLite, so the change count is what reveals an
  // unknown id. It must be read before another statement changes rows.
  if (db.changes() == 0) return err(not_found_text(id));
  return {};
}

Status delete_song(Db& db, int64_t id) {
  auto st = db.prepare("DELETE FROM songs WHERE id = ?1");
  if (!st) return st.error("Erro ao deletar louvor: ");
  Status s = st->bind(1, id);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao deletar louvor: ");
  // As in update_song, deleting an unknown id runs without error and shows up just as zero
  // changes.
  if (db.changes() == 0) return err(not_found_text(id));
  return {};
}

// ---- search ----

namespace {

bool all_ascii_digits(const std::string& s) {
  // Empty text is not a number; search_songs relies on this to send an empty query to the listing.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Error prefixes that set one search path apart from another. Just the pointers are kept, so the
// strings must outlive their use; the callers here pass string literals.
struct PathTexts {
  const char* prepare;
  const char* run;
};

// Reads every row of a bound statement as a Song.
Result<SearchResult> read_page(Stmt& st, const PathTexts& texts) {
  // Leaves total_count to the caller, since the rows of a page say nothing of the matches beyond
  // it.
  SearchResult out;
  for (bool first = true;; first = false) {
    // The first step runs the query; later ones read further rows.
    auto row = st.step();
    // A failure on the first step is reported as a failed query, a later one as a failed read.
    // Songs already collected are dropped with it.
    if (!row) return row.error(first ? texts.run : "Erro ao ler resultado: ");
    if (!*row) break;
    auto song = read_song(st);
    if (!song) return song.error("Erro ao ler resultado: ");
    out.songs.push_back(std::move(*song));
  }
  return out;
}

// The category filter of the listing and number paths. Every song has its collection (foreign
// key), so this selects what the join on collections would, without a look-up per song.
constexpr const char* kInCategory =
    "(:cat = 'Todas' OR s.collection_id IN (SELECT id FROM collections WHERE name = :cat))";

// Binds the named parameters that `st` has; the values are the search's.
struct SearchValues {
  // References, so the strings must live until binding is done. The empty text that listing passes
  // is a temporary that lasts until its ranked_page call returns.
  const std::string& category;
  const std::string& q;
  int64_t n;
  uint32_t limit, offset;
};

Status bind_values(Stmt& st, const SearchValues& v) {
  // SQLite answers 0 for a name the statement lacks, and such a value is skipped. This lets the
  // page and its count, which has no limit or offset, share one set of values.
  auto index = [&](const char* name) { return sqlite3_bind_parameter_index(st.handle(), name); };
  Status s;
  // Testing s in each condition keeps the first failure: later binds are skipped and cannot
  // overwrite it.
  if (int i = index(":cat"); s && i) s = st.bind(i, v.category);
  if (int i = index(":q"); s && i) s = st.bind(i, v.q);
  if (int i = index(":n"); s && i) s = st.bind(i, v.n);
  if (int i = index(":limit"); s && i) s = st.bind(i, static_cast<int64_t>(v.limit));
  if (int i = index(":offset"); s && i) s = st.bind(i, static_cast<int64_t>(v.offset));
  return s;
}

// The listing and number paths rank only ids and sort keys, read the full rows of the page
// alone, and count the matches in a second statement when the page is not empty (an empty
// page answers 0, as a count carried by its rows would).
Result<SearchResult> ranked_page(Db& db, const PathTexts& texts, const std::string& filter, const char* exact,
                                 const char* order, const SearchValues& v) {
  // filter, exact and order are pasted in as SQL and must come from fixed text; user input goes
  // through the bound parameters. The outer ORDER BY repeats the ranking because the join need not
  // keep the order of the CTE.
  auto st = db.prepare(std::string("WITH page AS (SELECT s.id AS id, ") + exact +
                       " AS exact, s.number AS number, s.title AS title FROM songs s WHERE " + filter + " ORDER BY " +
                       order + " LIMIT :limit OFFSET :offset) SELECT " + kSongColumns +
                       " FROM page JOIN songs s ON s.id = page.id JOIN collections c ON c.id = s.collection_id "
                       "ORDER BY page.exact DESC, page.number IS NULL, page.number, page.title COLLATE NOCASE");
  if (!st) return st.error(texts.prepare);
  if (auto s = bind_values(*st, v); !s) return s.error(texts.run);
  auto page = read_page(*st, texts);
  // An offset past the end lands here too: offset 40 over 30 matches reports a total of 0, not 30.
  if (!page || page->songs.empty()) return page;

  // The same filter text serves both statements, so the total counts exactly what the page was cut
  // from.
  auto count = db.prepare("SELECT COUNT(*) FROM songs s WHERE " + filter);
  if (!count) return count.error(texts.run);
  if (auto s = bind_values(*count, v); !s) return s.error(texts.run);
  auto row = count->step();
  if (!row) return row.error(texts.run);
  page->total_count = *row ? count->int64(0) : 0;
  return page;
}

Result<SearchResult> listing(Db& db, const std::string& category, uint32_t limit, uint32_t offset) {
  static const PathTexts texts{"Erro ao preparar listagem: ", "Erro ao executar listagem: "};
  // The constant "0" makes the exact key equal for all rows, leaving number and title to decide.
  // Songs without a number come last.
  return ranked_page(db, texts, kInCategory, "0", "s.number IS NULL, s.number, s.title",
                     SearchValues{category, "", 0, limit, offset});
}

Result<SearchResult> by_number(Db& db, const std::string& q, const std::string& category, uint32_t limit,
                               uint32_t offset) {
  static const PathTexts texts{"Erro ao preparar busca por número: ", "Erro ao executar busca por número: "};
  int64_t n = 0;
  // The end pointer shows whether all of q was read. On overflow from_chars leaves n alone and
  // sets the error code.
  auto [ptr, ec] = std::from_chars(q.data(), q.data() + q.size(), n);
  if (ec != std::errc() || ptr != q.data() + q.size()) n = 0;  // too large: no number starts so
  // For "12" the song numbered 12 comes first, then 120, 121 and 1200 in numeric order. "007"
  // parses to 7 but matches no song, as the stored number's text has no leading zeros. Unnumbered
  // songs drop out because LIKE on NULL is not true.
  return ranked_page(db, texts, std::string("CAST(s.number AS TEXT) LIKE :q || '%' AND ") + kInCategory,
                     "(s.number = :n)", "(s.number = :n) DESC, s.number, s.title",
                     SearchValues{category, q, n, limit, offset});
}

Result<SearchResult> by_text(Db& db, const std::string& q, const std::string& expr, const std::string& category,
                             uint32_t limit, uint32_t offset) {
  // Counted before the page is read, so unlike ranked_page this path reports the true total even
  // when the offset lies past the last match.
  int64_t total = 0;
  {
    auto st = db.prepare(
        "SELECT COUNT(*) FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid "
        "JOIN collections c ON c.id = s.collection_id "
        "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas')");
    if (!st) return st.error("Erro ao contar resultados: ");
    Status s = st->bind_all(expr, category);
    if (!s) return s.error("Erro ao contar resultados: ");
    auto row = st->step();
    if (!row) return row.error("Erro ao contar resultados: ");
    if (*row) total = st->int64(0);
  }

  // The class (exact title, every word in the title, the rest) comes from the match the
  // query already made: no second full-text pass, and a title is compared with the query only
  // until its first differing character.
  static const PathTexts texts{"Erro ao preparar busca: ", "Erro ao executar busca: "};
  // class outranks score, so any exact title precedes any other match. bm25 gives better matches
  // smaller values, hence the ascending order, and the first column weighs 25 times the second.
  // The outer ORDER BY restores this order after the join.
  const std::string sql = std::string(
                              "WITH page AS ("
                              "SELECT s.id AS id, search_class(songs_fts, s.title, ?3) AS class, "
                              "bm25(songs_fts, 25.0, 1.0) AS score, s.number AS number, s.title AS title "
                              "FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid "
                              "JOIN collections c ON c.id = s.collection_id "
                              "WHERE songs_fts MATCH ?1 AND (c.name = ?2 OR ?2 = 'Todas') "
                              "ORDER BY class, score, s.number IS NULL, s.number, s.title "
                              "LIMIT ?4 OFFSET ?5) "
                              "SELECT ") +
                          kSongColumns +
                          " FROM page JOIN songs s ON s.id = page.id JOIN collections c ON c.id = s.collection_id "
                          "ORDER BY page.class, page.score, page.number IS NULL, page.number, "
                          "page.title COLLATE NOCASE";
  auto st = db.prepare(sql);
  // Any prepare failure leads here, not just the unknown function. A lasting error fails the
  // second prepare as well and is reported from there.
  if (!st) {
    // The ranking function is made known to a connection on its first text search.
    if (auto s = register_search_class(db); !s) return s.error(texts.prepare);
    st = db.prepare(sql);
  }
  if (!st) return st.error(texts.prepare);
  // search_class normalises just the title, so the query must arrive already normalised: "Graça,
  // Senhor" is bound as "graca senhor". The match expression is bound separately, with its accents
  // kept.
  Status s = st->bind_all(expr, category, normalize_pt(q), limit, offset);
  if (!s) return s.error(texts.run);
  auto page = read_page(*st, texts);
  if (!page) return page;
  page->total_count = total;
  return page;
}

}  // namespace

Result<SearchResult> search_songs(Db& db, const std::string& query, const std::string& category, uint32_t limit,
                                  uint32_t offset) {
  // Trimmed before the path is chosen, so " 12 " still counts as a number, while "12a" goes to
  // text search.
  std::string q = trim(query);
  if (all_ascii_digits(q)) return by_number(db, q, category, limit, offset);
  if (q.empty()) return listing(db, category, limit, offset);
  std::string expr = sanitize_fts_query(q);
  // A query of nothing but removed characters, such as "***", lists the category; an empty
  // expression must not reach MATCH.
  if (expr.empty()) return listing(db, category, limit, offset);
  return by_text(db, q, expr, category, limit, offset);
}

// ---- look-ups for the setlist import ----

namespace {

Result<std::vector<Song>> find_in(Db& db, const std::string& where_head, const std::string& tail,
                                  const std::vector<std::string>& values, const char* prepare_text,
                                  const char* run_text) {
  // No values means no matches, so the database is not asked.
  if (values.empty()) return std::vector<Song>();
  std::string marks;
  // One mark for each value: three values give "?, ?, ?". The values themselves are bound, while
  // where_head and tail are pasted in as SQL and must be fixed text.
  for (size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
  auto st = db.prepare(std::string("SELECT ") + kSongColumns +
                       " FROM songs s JOIN collections c ON s.collection_id = c.id WHERE " + where_head + " (" + marks +
                       ")" + tail);
  if (!st) return st.error(prepare_text);
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    if (auto s = st->bind(static_cast<int>(i + 1), values[i]); !s) return s.error(run_text);
  }
  auto found = read_page(*st, PathTexts{prepare_text, run_text});
  if (!found) return Error{found.error()};
  return std::move(found->songs);
}

}  // namespace

Result<std::vector<Song>> find_songs_by_api_ids(Db& db, const std::vector<std::string>& ids) {
  // Rows come back in no promised order, and a repeated id still yields its song once;
  // match_setlist therefore indexes them by id.
  return find_in(db, "s.api_id IN", "", ids,
                 "Erro ao preparar busca por api_ids: ", "Erro ao executar busca por api_ids: ");
}

Result<std::vector<Song>> find_songs_by_titles(Db& db, const std::vector<std::string>& titles) {
  // Songs already linked to a catalogue id are left out. NOCASE ignores case for ASCII letters
  // alone and keeps outer blanks, so callers pass trimmed titles. One title may return several
  // songs, and the final sort on id makes their order fixed.
  return find_in(db, "s.title COLLATE NOCASE IN", " AND s.api_id IS NULL ORDER BY LOWER(s.title), c.name, s.id", titles,
                 "Erro ao preparar busca por títulos: ", "Erro ao executar busca por títulos: ");
}

}  // namespace db::songs
}  // namespace cantrela
