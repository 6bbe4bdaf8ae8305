#pragma once
// The data folder and the one SQLite connection, with thin wrappers whose errors are
// SQLite's own messages.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"

namespace cantrela {

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt();

  // Parameters count from 1, as in SQL.
  Status bind(int index, std::string_view text);
  Status bind(int index, int64_t value);
  Status bind(int index, double value);
  Status bind_null(int index);
  Status bind_opt(int index, const std::optional<std::string>& text);
  Status bind_opt(int index, const std::optional<int64_t>& value);

  // Binds the values to the parameters 1, 2, … in order, stopping at the first failure. An
  // empty std::optional binds NULL.
  template <class... Values>
  Status bind_all(const Values&... values) {
    Status s;
    int index = 0;
    ((s = s ? bind_value(++index, values) : std::move(s)), ...);
    return s;
  }

  // true when a row is ready, false when done.
  Result<bool> step();
  // Runs to completion.
  Status run();
  void reset();

  int column_type(int col) const { return sqlite3_column_type(s_, col); }
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  // The column as text, or the reader's error when it holds another type.
  Result<std::string> strict_text(int col) const;
  std::string column_name(int col) const;

  sqlite3_stmt* handle() const { return s_; }

 private:
  Status bind_value(int index, std::string_view text) { return bind(index, text); }
  Status bind_value(int index, int64_t value) { return bind(index, value); }
  Status bind_value(int index, double value) { return bind(index, value); }
  Status bind_value(int index, std::nullptr_t) { return bind_null(index); }
  // clang-format 14 runs a requires clause into the declaration after it.
  // clang-format off
  template <class T>
    requires std::is_integral_v<T>
  Status bind_value(int index, T value) {
    return bind(index, static_cast<int64_t>(value));
  }
  // clang-format on
  template <class T>
  Status bind_value(int index, const std::optional<T>& value) {
    return value ? bind_value(index, *value) : bind_null(index);
  }
  Status check(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

class Db {
 public:
  Db() = default;
  explicit Db(sqlite3* h) : h_(h) {}
  Db(Db&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  ~Db() { close(); }

  Status exec(const std::string& sql);
  Result<Stmt> prepare(std::string_view sql);
  std::string errmsg() const { return h_ ? sqlite3_errmsg(h_) : "out of memory"; }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }
  int changes() const { return sqlite3_changes(h_); }
  sqlite3* handle() const { return h_; }
  void close();

 private:
  sqlite3* h_ = nullptr;
};

// Opens any SQLite file with the program's connection settings (read-write, create, URI names,
// multi-thread mode, extended result codes, 5 s busy time-out, foreign keys on). The error is
// SQLite's message.
Result<Db> open_database_file(const std::string& path);

// "<home>/.cantrela"; HOME when set and not empty, else the account's home folder.
Result<std::string> get_app_dir();

// The folder and any missing parents, one mkdir per component. The error is the system text
// of the step that failed.
Status make_dirs(const std::string& path);

// Gives the data folder a database on the first start, copying the seed.
Status ensure_db_exists(const std::string& seed_path);

// The connection to the data folder's chorel.db; the folder is not created here.
Result<Db> open_connection();

}  // namespace cantrela
