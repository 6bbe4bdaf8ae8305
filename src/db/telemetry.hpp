#pragma once
// The queue of usage events and the installation id. Every function takes the connection
// that the caller has locked through DbState.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "db/connection.hpp"

namespace cantrela::db::telemetry {

// One queued event as read for upload.
struct TelemetryEvent {
  std::string event_id;
  std::string event_type;
  std::optional<std::string> payload;  // JSON text, sent as a string
  std::string created_at;              // as stored ("YYYY-MM-DD HH:MM:SS", UTC)
};

Json to_json(const TelemetryEvent& e);

// Queues one usage event with a new id; created_at and sent take their defaults.
Status insert_event(Db& db, const std::string& event_type, const std::optional<std::string>& payload);

// The `limit` oldest unsent events, oldest first. One unreadable row abandons the batch.
Result<std::vector<TelemetryEvent>> get_unsent_events(Db& db, uint32_t limit);

// Marks exactly these events sent; no statement for an empty list.
Status mark_events_sent(Db& db, const std::vector<std::string>& event_ids);

// Deletes sent events created more than `days` days ago; unsent ones stay whatever their age.
Status cleanup_old_events(Db& db, uint32_t days);

// The stored id, or a new one stored now when none is (no row, or NULL). A stored id that
// cannot be read is an error, never a reason to replace it.
Result<std::string> get_or_create_installation_id(Db& db);

}  // namespace cantrela::db::telemetry
