#pragma once
// Monitor names and the labels the operator sees.
#include <cstddef>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "lib/host.hpp"

namespace cantrela {

// The platform's name, or "monitor-<index>" when it gives none.
std::string monitor_name(const PlatformMonitor& monitor, size_t index);

// "Monitor <index + 1>" for a monitor without a usable name (none, a "0x…" identifier or a
// Windows device path); otherwise the name unchanged.
std::string monitor_friendly_name(const std::optional<std::string>& name, size_t index);

// One MonitorInfo record: name, label, width, height, scale_factor, position_x, position_y.
Json monitor_info(const PlatformMonitor& monitor, size_t index);

}  // namespace cantrela
