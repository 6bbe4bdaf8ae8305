#pragma once
// The shell's plugin operations that the pages call: window, webview, event, dialog, file
// system, opener, process, app, and the updater that replaces the program's own file.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"
#include "lib/dispatcher.hpp"
#include "shell/common/bridge.hpp"
#include "shell/gtk_shell.hpp"
#include "updater/release.hpp"

namespace cantrela {

class ShellPlugins;

// One plugin call: its arguments are decoded as a command's are, and it is answered once.
struct PluginCall {
  ShellPlugins& plugins;
  const PluginRequest& request;
  Call args;
  const ReplyFn& reply;
};

using PluginOp = void (*)(PluginCall&);

struct PluginOpDef {
  std::string_view plugin;
  std::string_view op;  // "*": every operation of the plugin
  PluginOp run;
};

// The operations, by plugin.
const std::vector<PluginOpDef>& plugin_table();

class ShellPlugins : public PluginHandler {
 public:
  // `before_exec` runs right before a page ends the process (it releases the single-instance
  // channel).
  ShellPlugins(GtkShell& shell, App& app, std::vector<std::string> argv, std::function<void()> before_exec);

  void call(PluginRequest request, ReplyFn reply) override;

  // What the operations reach.
  GtkShell& shell() { return shell_; }
  TaskPool& tasks() { return app_.tasks(); }
  uint64_t next_listener() { return next_listener_.fetch_add(1); }
  // Ends the process with `code`.
  [[noreturn]] void exit(int code);
  // Runs the program file again in this process; returns only when that failed.
  std::string restart();
  // The program's file, as found at start (what an update replaces and a restart runs).
  const std::string& executable() const { return executable_; }
  // The release the last update check offered.
  void set_pending_release(std::optional<updater::Release> r) {
    std::lock_guard lock(pending_mutex_);
    pending_ = std::move(r);
  }
  std::optional<updater::Release> pending_release() {
    std::lock_guard lock(pending_mutex_);
    return pending_;
  }

 private:
  GtkShell& shell_;
  App& app_;
  std::vector<std::string> argv_;
  std::string executable_;  // the program's file, as found at start
  std::function<void()> before_exec_;
  std::atomic<uint64_t> next_listener_{1};
  std::mutex pending_mutex_;
  std::optional<updater::Release> pending_;
};

// Valid window label: letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string_view label);

// An address inside the app ("index.html#/projection", "/index.html", "app://localhost/…") as
// the full app URL; nothing for any other address.
std::optional<std::string> app_url(std::string_view url);

}  // namespace cantrela
