#pragma once
#include <optional>
#include <string>

#include "lib/state.hpp"

namespace cantrela {

inline constexpr size_t kActionLogCapacity = 50;

// Appends an entry stamped now, dropping the oldest beyond the capacity.
Status log_action(Guarded<ActionLog>& log, const std::string& action, const std::optional<std::string>& details);

}  // namespace cantrela
