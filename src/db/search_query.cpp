/*
 * Turns a typed query into an FTS5 prefix expression and supplies the SQL function that ranks the
 * rows it matches. The words quoted by sanitize_fts_query become the phrases that search_class_fn
 * later checks, row by row, through the FTS5 extension API. A statement naming search_class can be
 * prepared on a connection once register_search_class has run there.
 */
#include "db/search_query.hpp"

#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "db/pt_text.hpp"

namespace cantrela::db::songs {
namespace {

const std::unordered_set<std::string>& stop_words() {
  static const std::unordered_set<std::string> words = {"a",   "o",    "os",  "as",   "de",   "do",  "da",
                                                        "dos", "das",  "em",  "no",   "na",   "nos", "nas",
                                                        "com", "para", "por", "um",   "uma",  "uns", "umas",
                                                        "e",   "ou",   "que", "se",   "à",    "às",  "é",
                                                        "num", "numa", "pra", "pelo", "pela", "ao",  "aos"};
  return words;
}

bool removed_from_query(char c) {
  switch (c) {
    case '"':
    case '(':
    case ')':
    case '*':
    case ':':
    case '\\':
    case '^':
    case '{':
    case '}': return true;
    default: return false;
  }
}

// search_class(songs_fts, title, normalised query): 0 when the title equals the query once both
// are normalised, 1 when every phrase of the query matched inside the title column, else 2.
void search_class_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n, sqlite3_value** args) {
  if (n != 2 || sqlite3_value_type(args[0]) != SQLITE_TEXT || sqlite3_value_type(args[1]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "search_class: argumentos de texto esperados", -1);
    return;
  }
  auto view = [](sqlite3_value* v) {
    // The text is fetched before its byte count, because sqlite3_value_text may convert the value
    // and the count must describe the converted form.
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
  };
  if (normalized_equals(view(args[0]), view(args[1]))) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  int phrases = api->xPhraseCount(fts);
  for (int p = 0; p < phrases; ++p) {
    Fts5PhraseIter it;
    int column = -1;
    int rc = api->xPhraseFirstColumn(fts, p, &it, &column);
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    bool in_title = false;
    // FTS5 sets the column to -1 when the phrase has no further column, which ends the loop.
    // Column 0 is the title, so a phrase found just in the text leaves in_title false.
    for (; column >= 0; api->xPhraseNextColumn(fts, &it, &column)) {
      if (column == 0) {
        in_title = true;
        break;
      }
    }
    if (!in_title) {
      sqlite3_result_int(ctx, 2);
      return;
    }
  }
  // Without phrases the loop proves nothing about the title, so such a match ranks last.
  sqlite3_result_int(ctx, phrases > 0 ? 1 : 2);
}

}  // namespace

std::string sanitize_fts_query(std::string_view query) {
  // The removed characters are ASCII, so bytes can be dropped without touching UTF-8 sequences.
  std::string cleaned;
  cleaned.reserve(query.size());
  for (char c : query) {
    if (!removed_from_query(c)) cleaned.push_back(c);
  }
  cleaned = trim(cleaned);
  if (cleaned.empty()) return "";

  std::vector<std::string> words = split_words(cleaned);
  std::vector<const std::string*> kept;
  // The pointers refer into words, which must not change while kept is in use.
  for (const auto& w : words) {
    if (!stop_words().count(lower(w))) kept.push_back(&w);
  }
  // A query made up of stop words, such as "o que", keeps them all; otherwise it would leave no
  // expression to search.
  if (kept.empty()) {
    for (const auto& w : words) kept.push_back(&w);
  }
  std::string expr;
  for (const std::string* w : kept) {
    if (!expr.empty()) expr += ' ';
    // Graça de Deus becomes "Graça"* "Deus"*: both prefixes must match, and the quotes make words
    // like OR plain text instead of operators.
    expr += '"';
    expr += *w;
    expr += "\"*";
  }
  return expr;
}

Status register_search_class(Db& db) {
  fts5_api* api = nullptr;
  auto st = db.prepare("SELECT fts5(?1)");
  if (!st) return Error{st.error()};
  // fts5() writes the API address through this pointer when the row is stepped, so api has to
  // outlive the step. The type string must be exactly this one, or api stays null.
  sqlite3_bind_pointer(st->handle(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  if (auto row = st->step(); !row) return Error{row.error()};
  if (!api) return err("FTS5 indisponível");
  int rc = api->xCreateFunction(api, "search_class", nullptr, search_class_fn, nullptr);
  if (rc != SQLITE_OK) return err(sqlite3_errstr(rc));
  return {};
}

}  // namespace cantrela::db::songs
