#pragma once
// Shared by the library tests: songs written straight into the database, the catalogue pointed
// at a local fake, and a record of the statements a connection runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/catalogue.hpp"
#include "base/services.hpp"
#include "db/collections.hpp"
#include "support/test_app.hpp"

// GCC 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cantrela::testing {

struct Row {
  std::string title;
  std::string content = "letra";
  std::string collection = "Avulsos";
  std::optional<int64_t> number;
  std::optional<std::string> api_id;
  int override_flag = 0;
  std::string theme = "-";
};

inline int64_t insert_row(Db& db, const Row& r) {
  auto cid = get_or_create_collection(db, r.collection);
  EXPECT_TRUE(cid.ok());
  auto st = db.prepare(
      "INSERT INTO songs (title, content, collection_id, number, api_id, override, theme_name) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(st->bind(1, r.title).ok());
  EXPECT_TRUE(st->bind(2, r.content).ok());
  EXPECT_TRUE(st->bind(3, *cid).ok());
  EXPECT_TRUE(st->bind_opt(4, r.number).ok());
  EXPECT_TRUE(st->bind_opt(5, r.api_id).ok());
  EXPECT_TRUE(st->bind(6, static_cast<int64_t>(r.override_flag)).ok());
  EXPECT_TRUE(st->bind(7, r.theme).ok());
  auto s = st->run();
  EXPECT_TRUE(s.ok()) << r.title << ": " << (s.ok() ? "" : s.error());
  return db.last_insert_rowid();
}

inline int64_t insert_row(TestApp& t, const Row& r) {
  auto db = t.db->lock();
  return insert_row(**db, r);
}

inline void exec(TestApp& t, const std::string& sql) {
  auto db = t.db->lock();
  auto s = (*db)->exec(sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << (s.ok() ? "" : s.error());
}

// First column of the first row as text ("<null>" / "<none>").
inline std::string scalar(TestApp& t, const std::string& sql) {
  auto db = t.db->lock();
  auto st = (*db)->prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  if (!st) return "";
  auto row = st->step();
  if (!row || !*row) return "<none>";
  return st->is_null(0) ? "<null>" : st->text(0);
}

inline std::vector<std::string> titles(const Json& songs) {
  std::vector<std::string> out;
  for (const auto& s : songs) out.push_back(s["title"].get<std::string>());
  return out;
}

// Points the catalogue settings at `url` for one test, with the given key.
class CatalogueAt {
 public:
  explicit CatalogueAt(const std::string& url, const std::string& key = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y12") {
    save("CANTRELA_CATALOGUE_URL", url_old_);
    save("CANTRELA_CATALOGUE_KEY", key_old_);
    ::setenv("CANTRELA_CATALOGUE_URL", url.c_str(), 1);
    ::setenv("CANTRELA_CATALOGUE_KEY", key.c_str(), 1);
    reload_services();
    limits_old_ = api::http_limits();
  }
  ~CatalogueAt() {
    restore("CANTRELA_CATALOGUE_URL", url_old_);
    restore("CANTRELA_CATALOGUE_KEY", key_old_);
    reload_services();
    api::set_http_limits(limits_old_);
  }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* v = std::getenv(name)) into = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> url_old_, key_old_;
  http::StallLimits limits_old_;
};

// The statements a connection starts while it is alive, with their bound values.
class StatementLog {
 public:
  explicit StatementLog(Db& db) : db_(db) {
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, &StatementLog::on_stmt, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  static int on_stmt(unsigned, void* self, void* p, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
    static_cast<StatementLog*>(self)->statements_.push_back(sql ? sql : "");
    sqlite3_free(sql);
    return 0;
  }
  Db& db_;
  std::vector<std::string> statements_;
};

}  // namespace cantrela::testing
