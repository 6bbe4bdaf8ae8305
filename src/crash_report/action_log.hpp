#pragma once
#include <optional>
#include <string>
#include <vector>

#include "lib/state.hpp"

namespace cantrela {

inline constexpr size_t kActionLogCapacity = 50;

// Appends an entry stamped now, dropping the oldest beyond the capacity.
Status log_action(Guarded<ActionLog>& log, const std::string& action, const std::optional<std::string>& details);

// The entries, oldest first, taken without waiting: an empty list when the log is busy (in any
// thread, the calling one included) or was left broken by a failed holder.
std::vector<ActionEntry> snapshot_action_log(Guarded<ActionLog>& log);

}  // namespace cantrela
