/*
 * Builds a crash report, turns it into JSON text for the data folder and reads such text back. A
 * report starts in new_crash_data and passes through to_json and to_pretty_text; write_report_file
 * then puts the text at crash_report_path. parse_crash_data is the way back and has to accept what
 * to_json writes, so a key renamed in one must change in the other. Nothing here keeps state
 * between calls.
 */
#include "crash_report/crash_data.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "base/build_info.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "db/connection.hpp"

namespace cantrela {

// The arguments are taken by value so callers can move the log snapshot in. app_version is always
// filled here, while a report read back by parse_crash_data may lack it.
CrashData new_crash_data(std::string message, std::string details, std::vector<ActionEntry> action_log,
                         std::optional<std::string> phase) {
  CrashData r;
  r.report_id = new_uuid_v4();
  r.error_message = std::move(message);
  r.error_details = std::move(details);
  r.action_log = std::move(action_log);
  r.os_info = os_info();
  r.timestamp = now_rfc3339();
  r.app_version = kAppVersion;
  r.phase = std::move(phase);
  return r;
}

static Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json to_json(const CrashData& r) {
  Json log = Json::array();
  for (const auto& e : r.action_log) {
    Json entry = Json::object();
    entry["action"] = e.action;
    entry["details"] = e.details;
    entry["timestamp"] = e.timestamp;
    log.push_back(std::move(entry));
  }
  Json j = Json::object();
  j["report_id"] = r.report_id;
  j["error_message"] = r.error_message;
  j["error_details"] = r.error_details;
  j["action_log"] = std::move(log);
  j["os_info"] = r.os_info;
  j["timestamp"] = r.timestamp;
  j["app_version"] = opt(r.app_version);
  j["phase"] = opt(r.phase);
  return j;
}

std::string to_pretty_text(const CrashData& report) {
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD; the default one would
  // throw, possibly while a panic is being recorded. Passing false keeps accented letters as they
  // are instead of escaping them.
  return to_json(report).dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Reads fields of one JSON object and remembers why a read failed. It only refers to obj, which
// must outlive it. Callers chain the reads with ||, so the first failure stops the chain and error
// describes that one.
struct Reader {
  const Json& obj;
  std::string error;

  bool text(const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(std::string("missing field `") + key + "`");
    if (!it->is_string()) return fail(std::string("invalid type for `") + key + "`, expected a string");
    out = it->get<std::string>();
    return true;
  }
  bool opt_text(const char* key, std::optional<std::string>& out) {
    auto it = obj.find(key);
    // A missing key and a null both succeed and leave out untouched, so it stays empty in a fresh
    // report.
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return fail(std::string("invalid type for `") + key + "`, expected a string");
    out = it->get<std::string>();
    return true;
  }
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }
};

}  // namespace

Result<CrashData> parse_crash_data(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return Error{parsed.error()};
  const Json& j = *parsed;
  if (!j.is_object()) return err("invalid type: expected a report object");
  CrashData r;
  Reader rd{j, {}};
  if (!rd.text("report_id", r.report_id) || !rd.text("error_message", r.error_message) ||
      !rd.text("error_details", r.error_details))
    return err(rd.error);
  auto log = j.find("action_log");
  if (log == j.end()) return err("missing field `action_log`");
  if (!log->is_array()) return err("invalid type for `action_log`, expected a sequence");
  for (const Json& item : *log) {
    if (!item.is_object()) return err("invalid type in `action_log`, expected an entry");
    ActionEntry e;
    Reader er{item, {}};
    if (!er.text("action", e.action) || !er.text("details", e.details) || !er.text("timestamp", e.timestamp))
      return err(er.error);
    r.action_log.push_back(std::move(e));
  }
  if (!rd.text("os_info", r.os_info) || !rd.text("timestamp", r.timestamp) ||
      !rd.opt_text("app_version", r.app_version) || !rd.opt_text("phase", r.phase))
    return err(rd.error);
  return r;
}

std::string os_info() {
  std::string p = platform_text();
  // Only the first dash becomes a space: "linux-x86_64" gives "linux x86_64", and any later dash
  // stays.
  auto dash = p.find('-');
  if (dash != std::string::npos) p[dash] = ' ';
  return p;
}

Result<std::string> crash_report_path() {
  auto dir = get_app_dir();
  if (!dir) return Error{dir.error()};
  return *dir + "/" + kCrashReportFile;
}

Status write_report_file(const std::string& path, const std::string& text) { return write_file_atomically(path, text); }

}  // namespace cantrela
