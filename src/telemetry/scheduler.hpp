#pragma once
// The background upload of usage events: a first upload shortly after set-up, then forever a
// pause after each cycle, an upload and the clean-up of old sent events.
#include <chrono>

#include "base/task_pool.hpp"
#include "db/db_state.hpp"

namespace cantrela {

struct TelemetrySchedule {
  std::chrono::milliseconds first_delay{5000};
  std::chrono::milliseconds interval{300000};
};

// The default schedule, with each delay replaced by CANTRELA_TELEMETRY_FIRST_DELAY_MS or
// CANTRELA_TELEMETRY_INTERVAL_MS when set to a whole number of milliseconds.
TelemetrySchedule telemetry_schedule_from_env();

// Called once by the set-up step right after DbState is registered; returns at once. The
// task ends only with the process (or when the application's task pool stops).
void start_telemetry_scheduler(TaskPool& pool, DbHandle db);
void start_telemetry_scheduler(TaskPool& pool, DbHandle db, TelemetrySchedule schedule);

}  // namespace cantrela
