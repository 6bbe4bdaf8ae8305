#pragma once
#include <cstdint>

#include "db/connection.hpp"

namespace cantrela {

inline constexpr int32_t kSchemaVersion = 8;

// The meta row "schema_version" as a decimal i32; 0 for anything unreadable. Never fails.
int32_t get_schema_version(Db& db);

// Brings the database to the current version, one transaction per step.
Status run_migrations(Db& db);

}  // namespace cantrela
