/*
 * Keeps usage events in a table until they are uploaded: a row goes in unsent, is read in batches,
 * is marked sent by its event_id and only then can be deleted by age. Reading changes nothing, so
 * the same events come back until mark_events_sent runs for them. Each database function prepares,
 * binds and runs its statement, and hands a failure on under a Portuguese prefix. The installation
 * id lives apart, in the settings table.
 */
#include "db/telemetry.hpp"

#include "base/text.hpp"

namespace cantrela::db::telemetry {

Json to_json(const TelemetryEvent& e) {
  Json j = Json::object();
  j["event_id"] = e.event_id;
  j["event_type"] = e.event_type;
  // The payload stays one JSON string, not a nested object; a missing one becomes null, so the key
  // is in the object either way.
  j["payload"] = e.payload ? Json(*e.payload) : Json(nullptr);
  j["created_at"] = e.created_at;
  return j;
}

Status insert_event(Db& db, const std::string& event_type, const std::optional<std::string>& payload) {
  auto st = db.prepare("INSERT INTO telemetry_events (event_id, event_type, payload) VALUES (?1, ?2, ?3)");
  if (!st) return st.error("Erro ao inserir evento de telemetria: ");
  Status s = st->bind_all(new_uuid_v4(), event_type, payload);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao inserir evento de telemetria: ");
  return {};
}

Result<std::vector<TelemetryEvent>> get_unsent_events(Db& db, uint32_t limit) {
  auto st = db.prepare(
      "SELECT event_id, event_type, payload, created_at FROM telemetry_events WHERE sent = 0 ORDER BY id ASC "
      "LIMIT ?1");
  if (!st) return st.error("Erro ao preparar query de telemetria: ");
  // Widened to 64 bits so that no uint32_t value turns negative, which SQLite would take as no
  // limit at all.
  if (auto s = st->bind(1, static_cast<int64_t>(limit)); !s) return s.error("Erro ao buscar eventos de telemetria: ");
  std::vector<TelemetryEvent> out;
  for (;;) {
    auto row = st->step();
    if (!row) return row.error("Erro ao ler evento: ");
    if (!*row) break;
    TelemetryEvent e;
    auto id = st->strict_text(0);
    if (!id) return id.error("Erro ao ler evento: ");
    auto type = st->strict_text(1);
    if (!type) return type.error("Erro ao ler evento: ");
    if (!st->is_null(2)) {
      auto payload = st->strict_text(2);
      if (!payload) return payload.error("Erro ao ler evento: ");
      e.payload = std::move(*payload);
    }
    auto created = st->strict_text(3);
    if (!created) return created.error("Erro ao ler evento: ");
    e.event_id = std::move(*id);
    e.event_type = std::move(*type);
    e.created_at = std::move(*created);
    out.push_back(std::move(e));
  }
  return out;
}

Status mark_events_sent(Db& db, const std::vector<std::string>& event_ids) {
  if (event_ids.empty()) return {};
  std::string placeholders;
  // Numbered from 1 as SQLite counts its parameters: three ids give ?1,?2,?3. Only these marks
  // enter the SQL text; the ids themselves are bound below.
  for (size_t i = 0; i < event_ids.size(); ++i) {
    if (i) placeholders += ",";
    placeholders += "?" + std::to_string(i + 1);
  }
  auto st = db.prepare("UPDATE telemetry_events SET sent = 1 WHERE event_id IN (" + placeholders + ")");
  if (!st) return st.error("Erro ao marcar eventos como enviados: ");
  Status s;
  for (size_t i = 0; s && i < event_ids.size(); ++i) s = st->bind(static_cast<int>(i + 1), event_ids[i]);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao marcar eventos como enviados: ");
  return {};
}

Status cleanup_old_events(Db& db, uint32_t days) {
  auto st = db.prepare("DELETE FROM telemetry_events WHERE sent = 1 AND created_at < datetime('now', ?1)");
  if (!st) return st.error("Erro ao limpar eventos antigos: ");
  // With days = 30 the modifier is "-30 days". The cutoff is UTC text in the same layout as
  // created_at, so comparing the two as text compares their times.
  Status s = st->bind(1, "-" + std::to_string(days) + " days");
  if (s) s = st->run();
  if (!s) return s.error("Erro ao limpar eventos antigos: ");
  return {};
}

Result<std::string> get_or_create_installation_id(Db& db) {
  {
    auto st = db.prepare("SELECT value FROM settings WHERE key = 'installation_id'");
    if (!st) return st.error("Erro ao ler installation_id: ");
    auto row = st->step();
    if (!row) return row.error("Erro ao ler installation_id: ");
    if (*row && !st->is_null(0)) {
      auto value = st->strict_text(0);
      if (!value) return value.error("Erro ao ler installation_id: ");
      return std::move(*value);
    }
  }
  std::string id = new_uuid_v4();
  // OR REPLACE is for the row that exists with a NULL value, which the lookup above treats as
  // missing.
  auto st = db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('installation_id', ?1)");
  if (!st) return st.error("Erro ao criar installation_id: ");
  Status s = st->bind(1, id);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao criar installation_id: ");
  return id;
}

}  // namespace cantrela::db::telemetry
