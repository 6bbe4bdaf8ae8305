#pragma once
#include "crash_report/action_log.hpp"

namespace cantrela {

// Installs the crash handler in place of the current panic hook, which it keeps and calls
// after recording: every failure raised through fatal() (in any thread, also one that only
// ends a task) and anything std::terminate records writes crash_report.json, when the data
// folder exists, with the log's entries as they were. Call it first, before anything can fail.
void register_panic_hook(ActionLogHandle action_log);

}  // namespace cantrela
