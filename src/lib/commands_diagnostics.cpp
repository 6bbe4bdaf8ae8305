// Diagnostics and update commands.
#include "base/build_info.hpp"
#include "crash_report/action_log.hpp"
#include "crash_report/reports.hpp"
#include "db/telemetry.hpp"
#include "feedback/feedback.hpp"
#include "lib/commands.hpp"
#include "telemetry/upload.hpp"
#include "updater/disk_image.hpp"
#include "updater/download.hpp"

namespace cantrela::commands {

// Both arguments are read before the database is locked, so the lock covers the insert alone.
Result<Json> track_event(Call& c) {
  std::string type = c.text("eventType");
  auto payload = c.opt_text("payload");
  return with_db(c, [&](Db& db) { return null_or_error(db::telemetry::insert_event(db, type, payload)); });
}

// Hands over the database handle without locking it here, unlike track_event, so this command does
// not itself hold the database while the flush runs.
Result<Json> flush_telemetry(Call& c) {
  DbHandle db = c.db();
  return null_or_error(telemetry::flush_with_db(db));
}

Result<Json> log_action(Call& c) {
  std::string action = c.text("action");
  auto details = c.opt_text("details");
  auto& state = c.state<ActionLogState>("state");
  // The qualifier is needed: inside this namespace the bare name finds the handler itself first.
  return null_or_error(cantrela::log_action(*state.log, action, details));
}

Result<Json> report_boot_error(Call& c) {
  std::string phase = c.text("phase");
  std::string message = c.text("message");
  auto stack = c.opt_text("stack");
  auto& state = c.state<ActionLogState>("state");
  return null_or_error(cantrela::report_boot_error(*state.log, phase, message, stack));
}

// Three answers: an error when the look-up fails, null when there is no report, otherwise the
// report as JSON. The Result is tested before the value inside it, since that value exists only on
// success.
Result<Json> check_crash_report(Call&) {
  auto report = cantrela::check_crash_report();
  if (!report) return Error{report.error()};
  if (!*report) return Json(nullptr);
  return to_json(**report);
}

Result<Json> send_crash_report(Call& c) {
  DbHandle db = c.db();
  return null_or_error(cantrela::send_crash_report(db));
}

Result<Json> dismiss_crash_report(Call&) { return null_or_error(cantrela::dismiss_crash_report()); }

Result<Json> send_feedback(Call& c) {
  std::string name = c.text("name");
  std::string message = c.text("message");
  DbHandle db = c.db();
  return null_or_error(feedback::send_feedback(db, name, message));
}

Result<Json> check_connectivity(Call&) { return Json(feedback::check_connectivity()); }

Result<Json> get_platform(Call&) { return Json(platform_text()); }

Result<Json> download_dmg(Call& c) {
  std::string url = c.text("url");
  std::string signature_url = c.text("signatureUrl");
  Host& host = c.app().host();
  // Progress goes out through the host while the download runs; the command's own answer is only
  // the path, or the error, at the end.
  auto path = updater::download_dmg(updater::client(), updater::release_settings(), url, signature_url,
                                    [&](uint64_t downloaded, uint64_t total) {
                                      emit_download_progress(host, downloaded, total);
                                    });
  if (!path) return Error{path.error()};
  return Json(*path);
}

Result<Json> mount_and_open_dmg(Call& c) {
  std::string path = c.text("path");
  updater::LinuxDiskImageTools tools;
  return null_or_error(updater::mount_and_open_dmg(tools, path));
}

Result<Json> launch_and_exit(Call& c) {
  // The value is not used, but reading it keeps the rule that a handler decodes its arguments
  // before it does anything else; the answer is then an error whatever the path says.
  c.text("exePath");
  return err("launch_and_exit disponivel apenas no Windows");
}

Result<Json> download_and_replace_exe(Call& c) {
  c.text("url");
  c.text("signatureUrl");
  return err("download_and_replace_exe disponivel apenas no Windows");
}

}  // namespace cantrela::commands
