#pragma once
// The shell's plugin operations that the pages call: window, webview, event, dialog, file
// system, opener, process, app; the updater answers that updates are not available yet.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "shell/common/bridge.hpp"
#include "shell/gtk_shell.hpp"

namespace cantrela {

class ShellPlugins : public PluginHandler {
 public:
  // `before_exec` runs right before a page ends the process (it releases the single-instance
  // channel).
  ShellPlugins(GtkShell& shell, TaskPool& tasks, std::vector<std::string> argv, std::function<void()> before_exec);

  void call(PluginRequest request, ReplyFn reply) override;

 private:
  void window_op(const PluginRequest& r, const ReplyFn& reply);
  void create_webview_window(const PluginRequest& r, const ReplyFn& reply);
  void event_op(const PluginRequest& r, const ReplyFn& reply);
  void dialog_open(const PluginRequest& r, const ReplyFn& reply);
  void read_file(const PluginRequest& r, const ReplyFn& reply);
  void open_url(const PluginRequest& r, const ReplyFn& reply);
  void process_op(const PluginRequest& r, const ReplyFn& reply);

  GtkShell& shell_;
  TaskPool& tasks_;
  std::vector<std::string> argv_;
  std::string executable_;  // the program's file, as found at start
  std::function<void()> before_exec_;
  std::atomic<uint64_t> next_listener_{1};
};

// Valid window label: letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string_view label);

// An address inside the app ("index.html#/projection", "/index.html", "app://localhost/…") as
// the full app URL; nothing for any other address.
std::optional<std::string> app_url(std::string_view url);

}  // namespace cantrela
