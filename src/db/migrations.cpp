#include "db/migrations.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/log.hpp"

namespace cantrela {
namespace {

const char* const kFts = R"(
CREATE VIRTUAL TABLE songs_fts USING fts5(
    title,
    content,
    content=songs,
    content_rowid=id,
    tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER songs_ai AFTER INSERT ON songs BEGIN
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
CREATE TRIGGER songs_ad AFTER DELETE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
END;
CREATE TRIGGER songs_au AFTER UPDATE ON songs BEGIN
    INSERT INTO songs_fts(songs_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
    INSERT INTO songs_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
END;
INSERT INTO songs_fts(songs_fts) VALUES('rebuild');
)";

struct Step {
  int number;
  const char* label;  // text after "vN" in the announcement
  std::string sql;
};

const Step* steps() {
  static const Step all[] = {
      {1, "", R"(
CREATE TABLE IF NOT EXISTS collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    type TEXT,
    lang TEXT
);
CREATE TABLE IF NOT EXISTS songs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    collection_id INTEGER NOT NULL,
    FOREIGN KEY (collection_id) REFERENCES collections(id),
    UNIQUE(title COLLATE NOCASE)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT
);
INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', '1');
)"},
      {2, " (FTS5)", std::string(kFts) + "UPDATE meta SET value = '2' WHERE key = 'schema_version';\n"},
      // A row whose collection is gone cannot satisfy the foreign key of the new table, and
      // INSERT OR IGNORE does not skip foreign-key failures: such rows are left behind.
      {3, " (sync fields)", std::string(R"(
CREATE TABLE IF NOT EXISTS songs_v3 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    api_id TEXT,
    number INTEGER,
    title TEXT NOT NULL COLLATE NOCASE,
    content TEXT NOT NULL,
    collection_id INTEGER NOT NULL REFERENCES collections(id),
    theme_name TEXT DEFAULT '-',
    override INTEGER DEFAULT 0,
    added_at TEXT,
    UNIQUE(title, collection_id)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_songs_api_id ON songs_v3(api_id) WHERE api_id IS NOT NULL;
INSERT OR IGNORE INTO songs_v3 (id, title, content, collection_id)
    SELECT id, title, content, collection_id FROM songs
    WHERE collection_id IN (SELECT id FROM collections);
DROP TRIGGER IF EXISTS songs_ai;
DROP TRIGGER IF EXISTS songs_ad;
DROP TRIGGER IF EXISTS songs_au;
DROP TABLE IF EXISTS songs_fts;
DROP TABLE songs;
ALTER TABLE songs_v3 RENAME TO songs;
)") + kFts + "UPDATE meta SET value = '3' WHERE key = 'schema_version';\n"},
      {4, " (audio_url)", R"(
ALTER TABLE songs ADD COLUMN audio_url TEXT;
UPDATE meta SET value = '4' WHERE key = 'schema_version';
)"},
      {5, " (telemetry)", R"(
CREATE TABLE IF NOT EXISTS telemetry_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id TEXT UNIQUE NOT NULL,
    event_type TEXT NOT NULL,
    payload TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    sent INTEGER DEFAULT 0
);
CREATE INDEX idx_telemetry_unsent ON telemetry_events(sent) WHERE sent = 0;
UPDATE meta SET value = '5' WHERE key = 'schema_version';
)"},
      {6, " (reset api_ids)", R"(
UPDATE songs SET api_id = NULL WHERE api_id IS NOT NULL;
UPDATE meta SET value = '6' WHERE key = 'schema_version';
)"},
      {7, " (subtitle)", R"(
ALTER TABLE songs ADD COLUMN subtitle TEXT;
UPDATE meta SET value = '7' WHERE key = 'schema_version';
)"},
      {8, " (indexes)", R"(
CREATE INDEX IF NOT EXISTS idx_songs_collection_id ON songs(collection_id);
CREATE INDEX IF NOT EXISTS idx_telemetry_sent_created ON telemetry_events(sent, created_at);
UPDATE meta SET value = '8' WHERE key = 'schema_version';
)"},
  };
  return all;
}

// Optional sign, then ASCII digits, nothing else; must fit in 32 bits.
bool parse_i32(const std::string& s, int32_t& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] < '0' || s[j] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

Result<int32_t> get_schema_version(Db& db) {
  // Only a missing table or row means "no version yet"; a database that cannot be read at all
  // (locked past the time-out, not a database, an I/O error) must not be taken for an empty one.
  auto has_meta = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  if (!has_meta) return Error{has_meta.error()};
  auto found = has_meta->step();
  if (!found) return Error{found.error()};
  if (!*found) return 0;
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  if (!st) return Error{st.error()};
  auto row = st->step();
  if (!row) return Error{row.error()};
  if (!*row || st->column_type(0) != SQLITE_TEXT) return 0;
  int32_t v = 0;
  return parse_i32(st->text(0), v) ? v : 0;
}

Status run_migrations(Db& db) {
  const std::string read_error = "Erro ao ler versão do schema: ";
  auto version = get_schema_version(db);
  if (!version) return version.error(read_error);
  out_line("[migrations] Versão atual do schema: " + std::to_string(*version));
  for (int i = 0; i < kSchemaVersion; ++i) {
    const Step& step = steps()[i];
    if (*version >= step.number) continue;
    std::string n = std::to_string(step.number);
    // All or nothing: a failed step leaves the database as it was and runs again next start.
    // The version is read again under the write lock, so a step another process applied
    // meanwhile is not applied twice.
    if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return s.error("Erro ao aplicar migração v" + n + ": ");
    auto now = get_schema_version(db);
    if (!now || *now >= step.number) {
      (void)db.exec("ROLLBACK");
      if (!now) return now.error(read_error);
      continue;
    }
    out_line("[migrations] Aplicando migração v" + n + step.label + "...");
    Status s = db.exec(step.sql);
    if (s) s = db.exec("COMMIT");
    if (!s) {
      (void)db.exec("ROLLBACK");
      return s.error("Erro ao aplicar migração v" + n + ": ");
    }
    out_line("[migrations] Migração v" + n + " aplicada com sucesso.");
  }
  return {};
}

}  // namespace cantrela
