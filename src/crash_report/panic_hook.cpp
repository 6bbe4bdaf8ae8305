/*
 * Records a panic as the pending crash report, then lets the earlier hook run. The log snapshot
 * does not wait for the lock, so a panic raised while the log is held gives a report with an empty
 * action list instead of a deadlock.
 */
#include "crash_report/panic_hook.hpp"

#include "base/panic.hpp"

#include "base/log.hpp"
#include "crash_report/action_log.hpp"
#include "crash_report/crash_data.hpp"

namespace cantrela {
namespace {

void record_panic(Guarded<ActionLog>& log, const PanicInfo& info) {
  std::string message = info.message.empty() ? "Unknown panic" : info.message;
  std::string details =
      message + " at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
  CrashData report = new_crash_data(message, details, snapshot_action_log(log), "zarn-panic");
  // The folder is never created here: a missing one makes the write fail, which is ignored.
  if (auto path = crash_report_path()) (void)write_report_file(*path, to_pretty_text(report));
  err_line("[crash_report] Panic capturado: " + details);
}

}  // namespace

void register_panic_hook(ActionLogHandle action_log) {
  // The earlier hook must be in hand before the lambda capturing it is built, so the default hook
  // stands in between the two calls.
  PanicHook previous = set_panic_hook(default_panic_hook);
  set_panic_hook([action_log = std::move(action_log), previous = std::move(previous)](const PanicInfo& info) {
    record_panic(*action_log, info);
    if (previous) previous(info);
  });
}

}  // namespace cantrela
