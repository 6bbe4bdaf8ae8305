/*
 * Wraps SQLite statements and connections in move-only owners, and locates and fills the data
 * folder the database lives in. A move takes the handle and leaves the source null, so one owner
 * releases it. SQLite's error text is copied at once, because the next call on the connection may
 * replace it. At start, ensure_db_exists has to run before open_connection, which in an existing
 * folder would otherwise create an empty chorel.db.
 */
#include "db/connection.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace cantrela {

// ---- Stmt ----

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (s_) sqlite3_finalize(s_);
    db_ = o.db_;
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (s_) sqlite3_finalize(s_);
}

Status Stmt::check(int rc) {
  if (rc == SQLITE_OK) return {};
  return err(sqlite3_errmsg(db_));
}

Status Stmt::bind(int i, std::string_view t) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point to a
  // temporary.
  return check(sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT));
}
Status Stmt::bind(int i, int64_t v) { return check(sqlite3_bind_int64(s_, i, v)); }
Status Stmt::bind(int i, double v) { return check(sqlite3_bind_double(s_, i, v)); }
Status Stmt::bind_null(int i) { return check(sqlite3_bind_null(s_, i)); }
Status Stmt::bind_opt(int i, const std::optional<std::string>& t) {
  return t ? bind(i, std::string_view(*t)) : bind_null(i);
}
Status Stmt::bind_opt(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind_null(i); }

Result<bool> Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(sqlite3_errmsg(db_));
}

// Rows are discarded. Stepping goes on until done because a statement that returns rows is not
// finished after its first step.
Status Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return Error{r.error()};
    if (!*r) return {};
  }
}

void Stmt::reset() {
  sqlite3_reset(s_);
  // Resetting alone keeps the old bound values; clearing makes them NULL, so a parameter left
  // unbound on the next round cannot reuse a stale one.
  sqlite3_clear_bindings(s_);
}

std::string Stmt::text(int col) const {
  // The text call goes first because it may convert the value, and the byte count must be that of
  // the converted text. An integer 42 reads as "42", NULL as an empty string; opt_text tells NULL
  // apart.
  const unsigned char* p = sqlite3_column_text(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::string Stmt::column_name(int col) const {
  const char* n = sqlite3_column_name(s_, col);
  return n ? n : "";
}

Result<std::string> Stmt::strict_text(int col) const {
  int t = column_type(col);
  if (t == SQLITE_TEXT) return text(col);
  // Indexed by SQLite's type codes, from 1 for integer to 5 for NULL, so slot 0 is a filler.
  static const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  return err("Invalid column type " + std::string(names[t]) + " at index: " + std::to_string(col) +
             ", name: " + column_name(col));
}

// ---- Db ----

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    close();
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

void Db::close() {
  if (h_) {
    // The v2 form tolerates statements that are still open: SQLite frees the connection once the
    // last of them is finalized.
    sqlite3_close_v2(h_);
    h_ = nullptr;
  }
}

// Runs the statements in sql one after another and stops at the first failure; what ran before
// stays applied unless the caller opened a transaction.
Status Db::exec(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  std::string text = msg ? msg : errmsg();
  sqlite3_free(msg);
  return err(text);
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // Only the first statement in sql is compiled; the null last argument discards where the rest
  // begins.
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    if (s) sqlite3_finalize(s);
    return err(errmsg());
  }
  return Stmt(h_, s);
}

Result<Db> open_database_file(const std::string& path) {
  sqlite3* h = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands back a handle, which holds the message and must be closed.
    // It is null when SQLite could not allocate one.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    return err(msg);
  }
  Db db(h);
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, 5000);
  // Debian's SQLite leaves foreign keys off unless asked.
  if (auto s = db.exec("PRAGMA foreign_keys = ON"); !s) return Error{s.error()};
  return db;
}

// ---- data folder ----

Result<std::string> get_app_dir() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // pw_dir points into buf, so it is copied into home before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return err("Não foi possível determinar o diretório home");
  if (home.back() == '/' && home.size() > 1) home.pop_back();
  return home + "/.cantrela";
}

static bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For "/a/b/c" with only "/a" present, the first mkdir fails with ENOENT, the recursion makes
// "/a/b", and mkdir is tried again. A folder that already exists, or that another process makes
// meanwhile, counts as success; a plain file in its place is an error.
Status make_dirs(const std::string& path) {
  if (path.empty()) return err(os_error(ENOENT));
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // Saved now because the stat inside is_dir may overwrite errno.
  int e = errno;
  if (is_dir(path)) return {};
  if (e == ENOENT) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (auto s = make_dirs(path.substr(0, slash)); !s) return s;
      if (::mkdir(path.c_str(), 0777) == 0) return {};
      e = errno;
      if (is_dir(path)) return {};
    }
  }
  return err(os_error(e));
}

Status ensure_db_exists(const std::string& seed_path) {
  auto dir = get_app_dir();
  if (!dir) return Error{dir.error()};
  if (auto s = make_dirs(*dir); !s) return err("Erro ao criar diretório " + quote_path(*dir) + ": " + s.error());
  auto dir2 = get_app_dir();
  if (!dir2) return Error{dir2.error()};
  std::string db_path = *dir2 + "/chorel.db";
  struct stat st {};
  // A file already there is neither inspected nor replaced, and the seed is not needed then.
  if (::stat(db_path.c_str(), &st) == 0) return {};
  if (::stat(seed_path.c_str(), &st) != 0) {
    return err("Seed DB não encontrado em " + quote_path(seed_path) + ". O bundle pode estar corrompido.");
  }
  // Copied whole under a temporary name, so a copy that fails part-way never becomes the
  // database of the next start.
  if (auto s = copy_file_atomically(seed_path, db_path); !s) {
    return err("Erro ao copiar seed DB de " + quote_path(seed_path) + " para " + quote_path(db_path) + ": " +
               s.error());
  }
  out_line("[db] Banco seed copiado para " + quote_path(db_path));
  return {};
}

Result<Db> open_connection() {
  auto dir = get_app_dir();
  if (!dir) return Error{dir.error()};
  std::string path = *dir + "/chorel.db";
  auto db = open_database_file(path);
  if (!db) return err("Erro ao abrir banco de dados em " + quote_path(path) + ": " + db.error());
  return db;
}

}  // namespace cantrela
