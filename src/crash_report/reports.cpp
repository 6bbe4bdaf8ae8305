#include "crash_report/reports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/build_info.hpp"
#include "base/files.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/services.hpp"
#include "base/text.hpp"
#include "crash_report/action_log.hpp"
#include "db/telemetry.hpp"
#include "telemetry/webhook.hpp"

namespace cantrela {
namespace {

http::Client& client() {
  static http::Client* c = new http::Client();
  return *c;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A report is small; anything larger is not one of ours, and reading it on the main thread
// would hold the window up.
constexpr uint64_t kMaxReportBytes = 1024 * 1024;

Result<std::string> read_report(const std::string& path, ReadFault* fault = nullptr) {
  return read_whole_file(path, kMaxReportBytes, fault);
}

Status remove_report(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return err("Erro ao remover crash report: " + os_error(errno));
  return {};
}

}  // namespace

Status report_boot_error(Guarded<ActionLog>& log, const std::string& phase, const std::string& message,
                         const std::optional<std::string>& stack) {
  CrashData report = new_crash_data(message, stack.value_or(message), snapshot_action_log(log), phase);
  auto dir = get_app_dir();
  if (!dir) return Error{dir.error()};
  std::string text = to_pretty_text(report);
  if (!is_dir(*dir)) {
    if (auto s = make_dirs(*dir); !s) return s.error("Erro ao criar diretório do crash report: ");
  }
  if (auto s = write_report_file(*dir + "/" + kCrashReportFile, text); !s)
    return s.error("Erro ao gravar boot error: ");
  err_line("[crash_report] Boot error registrado: " + message + " (" + phase + ")");
  return {};
}

Result<std::optional<CrashData>> check_crash_report() {
  auto path = crash_report_path();
  if (!path) return Error{path.error()};
  if (!exists(*path)) return std::optional<CrashData>();
  ReadFault fault = ReadFault::system;
  auto text = read_report(*path, &fault);
  // Something that is not a regular file (a link, a FIFO, a device) was not put there by this
  // program: it is left alone, and there is no report.
  if (!text && fault == ReadFault::not_regular) return std::optional<CrashData>();
  if (!text && fault == ReadFault::system) return text.error("Erro ao ler crash report: ");
  auto report = text ? parse_crash_data(*text) : Result<CrashData>(Error{text.error()});
  if (!report) {
    (void)::unlink(path->c_str());
    return std::optional<CrashData>();
  }
  return std::optional<CrashData>(std::move(*report));
}

Status dismiss_crash_report() {
  auto path = crash_report_path();
  if (!path) return Error{path.error()};
  if (!exists(*path)) return {};
  return remove_report(*path);
}

Status send_crash_report(const DbHandle& db) {
  auto path = crash_report_path();
  if (!path) return Error{path.error()};
  auto text = read_report(*path);
  if (!text) return err("Nenhum crash report encontrado");
  auto report = parse_crash_data(*text);
  if (!report) return report.error("Erro ao deserializar crash report: ");

  auto id = webhook::installation_id(db);
  if (!id) return Error{id.error()};
  Json payload = webhook::payload_head(*id, report->app_version.value_or(kAppVersion));
  payload["report"] = to_json(*report);
  if (auto s = webhook::answered_ok(webhook::post(client(), "/webhook/crash-report", payload),
                                    "Falha ao enviar crash report: ");
      !s)
    return s;
  // A report written while this one was on its way is another failure: it stays pending.
  auto now = read_report(*path);
  if (!now || *now != *text) return {};
  return remove_report(*path);
}

}  // namespace cantrela
