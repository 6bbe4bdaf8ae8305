#pragma once
// The last user actions, kept in memory for crash reports.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace cantrela {

struct ActionEntry {
  std::string action;
  std::string details;
  std::string timestamp;
};

// Oldest first.
struct ActionLog {
  std::vector<ActionEntry> entries;
};

using ActionLogHandle = std::shared_ptr<Guarded<ActionLog>>;

struct ActionLogState {
  ActionLogHandle log;
};

inline constexpr size_t kActionLogCapacity = 50;

// Appends an entry stamped now, dropping the oldest beyond the capacity.
Status log_action(Guarded<ActionLog>& log, const std::string& action, const std::optional<std::string>& details);

// The entries, oldest first, taken without waiting: an empty list when the log is busy (in any
// thread, the calling one included) or was left broken by a failed holder.
std::vector<ActionEntry> snapshot_action_log(Guarded<ActionLog>& log);

}  // namespace cantrela
