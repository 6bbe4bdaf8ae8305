#include "telemetry/scheduler.hpp"

namespace cantrela {

// The upload task arrives with the telemetry work; until then nothing is scheduled.
void start_telemetry_scheduler(App&) {}

}  // namespace cantrela
