#pragma once
#include <cstdint>

#include "db/connection.hpp"

namespace cantrela {

inline constexpr int32_t kSchemaVersion = 8;

// The meta row "schema_version" as a decimal i32; 0 when the table or the row is missing or the
// value is not such a number. A database that cannot be read gives SQLite's message.
Result<int32_t> get_schema_version(Db& db);

// Brings the database to the current version, one transaction per step.
Status run_migrations(Db& db);

}  // namespace cantrela
