#include "db/telemetry.hpp"

#include "lib/text.hpp"

namespace cantrela::db_telemetry {

Status insert_event(Db& db, const std::string& event_type, const std::optional<std::string>& payload) {
  auto st = db.prepare("INSERT INTO telemetry_events (event_id, event_type, payload) VALUES (?1, ?2, ?3)");
  if (!st) return st.error("Erro ao inserir evento de telemetria: ");
  Status s = st->bind(1, new_uuid_v4());
  if (s) s = st->bind(2, event_type);
  if (s) s = st->bind_opt(3, payload);
  if (s) s = st->run();
  if (!s) return s.error("Erro ao inserir evento de telemetria: ");
  return {};
}

}  // namespace cantrela::db_telemetry
