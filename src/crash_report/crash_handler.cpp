#include "crash_report/crash_handler.hpp"

#include <memory>

namespace cantrela {

// Until crash reports are written, the handler only passes the failure on to the previous hook.
void register_panic_hook(ActionLogHandle action_log) {
  auto previous = std::make_shared<PanicHook>();
  *previous = set_panic_hook([action_log, previous](const PanicInfo& info) {
    if (*previous) (*previous)(info);
  });
}

}  // namespace cantrela
