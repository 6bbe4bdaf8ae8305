#pragma once
// Upload of the queued usage events to the telemetry webhook.
#include <chrono>

#include "db/db_state.hpp"

namespace cantrela::telemetry {

inline constexpr uint32_t kBatchSize = 100;
inline constexpr uint32_t kRetentionDays = 7;

// Posts the oldest unsent events (at most one batch) and marks them sent after a 2xx answer.
// An unreachable webhook or another status is no error: the events stay queued.
Status flush_with_db(const DbHandle& db);

}  // namespace cantrela::telemetry
