#pragma once
// The one pending crash report, its file in the data folder and its JSON forms.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "crash_report/action_log.hpp"

namespace cantrela {

inline constexpr const char* kCrashReportFile = "crash_report.json";

struct CrashData {
  std::string report_id;
  std::string error_message;
  std::string error_details;
  std::vector<ActionEntry> action_log;
  std::string os_info;
  std::string timestamp;
  std::optional<std::string> app_version;
  std::optional<std::string> phase;
};

// A new report stamped now, with this build's version and system.
CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::optional<std::string> phase);

// All eight keys in their order; an absent optional value as null.
Json to_json(const CrashData& report);

// The file's form: two spaces per level, no line break at the end.
std::string to_pretty_text(const CrashData& report);

// Reads a report (keys in any order, unknown keys ignored, app_version and phase may be missing
// or null). A key given twice, a missing required key or a value of the wrong type is an error.
Result<CrashData> parse_crash_data(std::string_view text);

// "<system> <processor>", e.g. "linux x86_64".
std::string os_info();

// <data folder>/crash_report.json.
Result<std::string> crash_report_path();

// Writes the whole file under a temporary name and renames it over the old report. The
// folder must exist. The error is the system's text.
Status write_report_file(const std::string& path, const std::string& text);

}  // namespace cantrela
