#pragma once
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace cantrela::db_telemetry {

// Queues one usage event with a new id; created_at and sent take their defaults.
Status insert_event(Db& db, const std::string& event_type, const std::optional<std::string>& payload);

}  // namespace cantrela::db_telemetry
