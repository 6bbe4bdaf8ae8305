#pragma once
// The commands around the pending crash report.
#include <optional>
#include <string>

#include "crash_report/crash_data.hpp"
#include "db/db_state.hpp"

namespace cantrela {

// Writes a report of a failed boot or page drawing, creating the data folder when missing.
Status report_boot_error(Guarded<ActionLog>& log, const std::string& phase, const std::string& message,
                         const std::optional<std::string>& stack);

// The pending report, or nothing; an unreadable report file is deleted.
Result<std::optional<CrashData>> check_crash_report();

// Deletes the pending report; none is no error.
Status dismiss_crash_report();

// Posts the pending report to the crash-report webhook and deletes it after a 2xx answer.
Status send_crash_report(const DbHandle& db);

}  // namespace cantrela
