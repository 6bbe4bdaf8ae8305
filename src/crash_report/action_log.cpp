#include "crash_report/action_log.hpp"

#include "lib/text.hpp"

namespace cantrela {

Status log_action(Guarded<ActionLog>& log, const std::string& action, const std::optional<std::string>& details) {
  auto guard = log.lock();
  if (!guard) return err("Erro ao acessar action log: " + guard.error());
  auto& entries = (*guard)->entries;
  if (entries.size() >= kActionLogCapacity) entries.erase(entries.begin());
  entries.push_back({action, details.value_or(""), now_rfc3339()});
  return {};
}

}  // namespace cantrela
