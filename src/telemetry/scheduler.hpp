#pragma once
#include "lib/app.hpp"

namespace cantrela {

// Starts the periodic upload of queued usage events (detached). Needs DbState registered.
void start_telemetry_scheduler(App& app);

}  // namespace cantrela
