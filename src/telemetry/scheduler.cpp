/*
 * Runs one background task that uploads usage events after a first delay and then once per
 * interval. The two-argument start reads both delays from the environment and passes them on. Each
 * wait goes through the pool, and a wait that returns false ends the task.
 */
#include "telemetry/scheduler.hpp"

#include <cstdlib>
#include <string>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "db/telemetry.hpp"
#include "telemetry/upload.hpp"

namespace cantrela {
namespace {

std::chrono::milliseconds delay_from_env(const char* name, std::chrono::milliseconds fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::string text = v;
  // Twelve digits at most keep stoll in range: "250" gives 250 ms, while "-5", "1.5" or a 13-digit
  // value is logged and gives the fallback.
  bool digits = text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    err_line(std::string("[telemetry] ") + name + " ignorado (esperado um número de milissegundos)");
    return fallback;
  }
  return std::chrono::milliseconds(std::stoll(text));
}

}  // namespace

TelemetrySchedule telemetry_schedule_from_env() {
  TelemetrySchedule s;
  s.first_delay = delay_from_env("CANTRELA_TELEMETRY_FIRST_DELAY_MS", s.first_delay);
  s.interval = delay_from_env("CANTRELA_TELEMETRY_INTERVAL_MS", s.interval);
  return s;
}

void start_telemetry_scheduler(TaskPool& pool, DbHandle db) {
  start_telemetry_scheduler(pool, std::move(db), telemetry_schedule_from_env());
}

void start_telemetry_scheduler(TaskPool& tasks, DbHandle db, TelemetrySchedule schedule) {
  check(db != nullptr, "state not managed: DbState must be registered before the telemetry scheduler");
  TaskPool* pool = &tasks;
  pool->spawn([db, pool, schedule] {
    if (!pool->sleep_for(schedule.first_delay)) return;
    (void)telemetry::flush_with_db(db);
    for (;;) {
      if (!pool->sleep_for(schedule.interval)) return;
      (void)telemetry::flush_with_db(db);
      // Runs whether or not the upload succeeded; if the lock can't be had, the clean-up waits for
      // the next cycle.
      if (auto guard = db->lock()) (void)db::telemetry::cleanup_old_events(**guard, telemetry::kRetentionDays);
    }
  });
}

}  // namespace cantrela
