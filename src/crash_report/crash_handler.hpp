#pragma once
#include "lib/state.hpp"

namespace cantrela {

// Installs the process-wide crash handler with the shared action log; it keeps the hook it
// replaces and calls it after its own work.
void register_panic_hook(ActionLogHandle action_log);

}  // namespace cantrela
