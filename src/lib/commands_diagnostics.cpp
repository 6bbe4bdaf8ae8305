// Diagnostics and update commands. Those whose code has not landed answer
// "Comando ainda não disponível" after decoding their arguments.
#include "crash_report/action_log.hpp"
#include "db/telemetry.hpp"
#include "lib/build_info.hpp"
#include "lib/commands.hpp"

namespace cantrela::commands {

Result<Json> track_event(Call& c) {
  std::string type = c.text("eventType");
  auto payload = c.opt_text("payload");
  auto db = c.lock_db();
  if (!db) return Error{db.error()};
  if (auto s = db_telemetry::insert_event(**db, type, payload); !s) return Error{s.error()};
  return Json(nullptr);
}

Result<Json> flush_telemetry(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> log_action(Call& c) {
  std::string action = c.text("action");
  auto details = c.opt_text("details");
  auto& state = c.state<ActionLogState>("state");
  if (auto s = cantrela::log_action(*state.log, action, details); !s) return Error{s.error()};
  return Json(nullptr);
}

Result<Json> report_boot_error(Call& c) {
  c.text("phase");
  c.text("message");
  c.opt_text("stack");
  c.state<ActionLogState>("state");
  return c.not_available();
}

Result<Json> check_crash_report(Call& c) { return c.not_available(); }

Result<Json> send_crash_report(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> dismiss_crash_report(Call& c) { return c.not_available(); }

Result<Json> send_feedback(Call& c) {
  c.text("name");
  c.text("message");
  c.db();
  return c.not_available();
}

Result<Json> check_connectivity(Call& c) { return c.not_available(); }

Result<Json> get_platform(Call&) { return Json(platform_text()); }

Result<Json> download_dmg(Call& c) {
  c.text("url");
  c.text("signatureUrl");
  return c.not_available();
}

Result<Json> mount_and_open_dmg(Call& c) {
  c.text("path");
  return c.not_available();
}

Result<Json> launch_and_exit(Call& c) {
  c.text("exePath");
  return err("launch_and_exit disponivel apenas no Windows");
}

Result<Json> download_and_replace_exe(Call& c) {
  c.text("url");
  c.text("signatureUrl");
  return err("download_and_replace_exe disponivel apenas no Windows");
}

}  // namespace cantrela::commands
