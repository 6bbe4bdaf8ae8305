/*
 * Builds a monitor's JSON record, with one name for matching and a separate label for display.
 */
#include "lib/monitors.hpp"

namespace cantrela {

// The fallback depends on list position, so an unnamed monitor is found again only while it keeps
// its index.
std::string monitor_name(const PlatformMonitor& monitor, size_t index) {
  return monitor.name ? *monitor.name : "monitor-" + std::to_string(index);
}

std::string monitor_friendly_name(const std::optional<std::string>& name, size_t index) {
  if (!name || name->starts_with("0x") || name->starts_with("\\\\.\\")) {
    return "Monitor " + std::to_string(index + 1);
  }
  return *name;
}

Json monitor_info(const PlatformMonitor& monitor, size_t index) {
  Json m = Json::object();
  m["name"] = monitor_name(monitor, index);
  // An unnamed monitor at index 0 is monitor-0 by name but Monitor 1 in its label.
  m["label"] = monitor_friendly_name(monitor.name, index) + " (" + std::to_string(monitor.width) + "x" +
               std::to_string(monitor.height) + ")";
  m["width"] = monitor.width;
  m["height"] = monitor.height;
  m["scale_factor"] = monitor.scale_factor;
  m["position_x"] = monitor.x;
  m["position_y"] = monitor.y;
  return m;
}

}  // namespace cantrela
