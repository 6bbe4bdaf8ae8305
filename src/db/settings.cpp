/*
 * Stores settings as text pairs and reads them back as one map, putting context before each
 * database message.
 */
#include "db/settings.hpp"

namespace cantrela {

Status set_setting(Db& db, const std::string& key, const std::string& value) {
  // Replaces the value of an existing key, so saving a setting twice leaves one row.
  auto st = db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  if (!st) return st.error("Erro ao salvar setting: ");
  Status s = st->bind_all(key, value);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao salvar setting: ");
  return {};
}

Result<SettingsMap> get_all_settings(Db& db) {
  auto st = db.prepare("SELECT key, value FROM settings");
  if (!st) return st.error("Erro ao preparar query de settings: ");
  SettingsMap out;
  for (bool first = true;; first = false) {
    // The first step runs the query; later ones read further rows.
    auto row = st->step();
    if (!row) return row.error(first ? "Erro ao executar query de settings: " : "Erro ao ler setting: ");
    if (!*row) break;
    // A key or value that strict_text refuses fails the whole read; callers get a complete map or
    // an error.
    auto key = st->strict_text(0);
    if (!key) return key.error("Erro ao ler setting: ");
    auto value = st->strict_text(1);
    if (!value) return value.error("Erro ao ler setting: ");
    out[*key] = *value;
  }
  return out;
}

}  // namespace cantrela
