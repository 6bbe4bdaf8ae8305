#include "crash_report/action_log.hpp"

#include "base/text.hpp"

namespace cantrela {
namespace {

// Set while this thread holds the log in log_action: a failure there must not try the mutex
// it already owns.
thread_local bool t_holding_log = false;

struct HoldingMark {
  HoldingMark() { t_holding_log = true; }
  ~HoldingMark() { t_holding_log = false; }
};

}  // namespace

Status log_action(Guarded<ActionLog>& log, const std::string& action, const std::optional<std::string>& details) {
  auto guard = log.lock();
  if (!guard) return err("Erro ao acessar action log: " + guard.error());
  HoldingMark mark;
  auto& entries = (*guard)->entries;
  if (entries.size() >= kActionLogCapacity) entries.erase(entries.begin());
  entries.push_back({action, details.value_or(""), now_rfc3339()});
  return {};
}

std::vector<ActionEntry> snapshot_action_log(Guarded<ActionLog>& log) {
  if (t_holding_log) return {};
  auto guard = log.try_lock_anyway();
  if (!guard || log.poisoned()) return {};
  return (*guard)->entries;
}

}  // namespace cantrela
