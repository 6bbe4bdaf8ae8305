#pragma once
// The window system of the program: GTK 3 windows, each with one WebKit view on a shared web
// context, the app and asset schemes, the page bridge and events. Every GTK and WebKit call
// happens on the main thread; calls from other threads are handed to the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/task_pool.hpp"
#include "lib/host.hpp"
#include "shell/common/bridge.hpp"
#include "shell/common/definition.hpp"
#include "shell/owned.hpp"

namespace cantrela {

class App;

struct ShellWindow {
  uint64_t id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::function<void(WindowEvent)>> handlers;
  // Messages from pages that are not ours stay unanswered; the oldest are released first.
  std::deque<MessageReplyPtr> unanswered;
};

class GtkShell : public Host {
 public:
  GtkShell(TaskPool& tasks, bool automation);
  ~GtkShell() override;

  bool automation() const { return automation_; }

  // After gtk_init: the web context with its schemes, automation, monitor watching.
  void init(const AppDefinition& definition, App& app, Bridge& bridge);
  // For every window made from now on that sets none of its own.
  void set_default_icon(const RgbaImage& icon);

  // Runs `fn` on the main thread: now when called there, else queued.
  void post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Host.
  Result<std::vector<PlatformMonitor>> available_monitors() override;
  std::optional<PlatformMonitor> primary_monitor() override;
  bool has_window(const std::string& label) override;
  Status build_window(const WindowSpec& def, std::function<void(WindowEvent)> on_event) override;
  Status show_window(const std::string& label) override;
  Status hide_window(const std::string& label) override;
  Status close_window(const std::string& label) override;
  Status destroy_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Status unminimize_window(const std::string& label) override;
  Status set_fullscreen(const std::string& label, bool on) override;
  Status set_always_on_top(const std::string& label, bool on) override;
  Result<bool> is_visible(const std::string& label) override;
  Status set_inner_size(const std::string& label, double width, double height) override;
  Status center_window(const std::string& label) override;
  Status place_window(const std::string& label, double x, double y) override;
  std::optional<Room> inner_room(const std::string& label, const PlatformMonitor& monitor) override;
  Status set_icon(const std::string& label, const RgbaImage& icon) override;
  bool subscribe_window_events(const std::string& label, std::function<void(WindowEvent)> handler) override;
  void emit(const std::string& event, const Json& payload) override;
  void listen(const std::string& event, std::function<void(const Json& payload)> handler) override;

  // An event a page emitted: to every page and to the back end's subscribers.
  void emit_from_page(const std::string& event, const Json& payload);

  // Main thread only.
  std::shared_ptr<ShellWindow> window(const std::string& label);
  std::vector<std::string> labels();
  Status set_position(const std::string& label, double x, double y);
  Status set_title(const std::string& label, const std::string& title);
  Result<std::pair<int, int>> outer_position(const std::string& label);
  // Shows the windows of the definition that are meant to be visible.
  void show_initial_windows(const std::vector<WindowSpec>& defs);

  // Ends the main loop (the process then ends).
  void quit();

 private:
  template <class T>
  Result<T> on_main(std::function<Result<T>()> fn);
  Status main_status(std::function<Status()> fn);

  WebKitWebView* make_view(const std::shared_ptr<ShellWindow>& win);
  void handle_message(uint64_t window_id, JSCValue* value, WebKitScriptMessageReply* reply);
  void window_destroyed(uint64_t id);
  void deliver_event(const std::string& event, const Json& payload);
  void on_monitor_removed(GdkMonitor* monitor);
  std::shared_ptr<ShellWindow> window_by_id(uint64_t id);
  void connect_window_signals(const ShellWindow& win);
  // Hides the window; a projection window that held the focus gives it back to the main window.
  void unmap(ShellWindow& win);

  TaskPool& tasks_;
  bool automation_;
  std::thread::id main_thread_;
  const AppDefinition* definition_ = nullptr;
  App* app_ = nullptr;
  Bridge* bridge_ = nullptr;
  WebKitWebContext* context_ = nullptr;

  uint64_t next_window_id_ = 1;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;  // main thread only
  std::vector<std::shared_ptr<ShellWindow>> dying_;              // destroyed on the next turn

  std::mutex labels_mutex_;
  std::set<std::string> labels_;

  std::mutex listeners_mutex_;
  std::map<std::string, std::vector<std::function<void(const Json&)>>> listeners_;
};

// Shared by gtk_shell.cpp and windows.cpp.
// JSON as JavaScript source: ASCII only, so no line separator can end a statement.
std::string js_json(const Json& value);
// A GDK monitor as the host reports monitors; nothing for none.
std::optional<PlatformMonitor> describe_monitor(GdkMonitor* m);

template <class T>
Result<T> GtkShell::on_main(std::function<Result<T>()> fn) {
  if (on_main_thread()) return fn();
  // A main thread that waits on this caller must not hang both for good: the caller gives up
  // after 5 s, and a request given up on never runs later. One already running is waited for,
  // so the caller never acts on a half-done request.
  enum class Stage { Waiting, Running, GivenUp };
  struct Request {
    std::mutex m;
    std::condition_variable cv;
    Stage stage = Stage::Waiting;
    std::optional<Result<T>> result;
  };
  auto request = std::make_shared<Request>();
  post([request, fn = std::move(fn)] {
    {
      std::lock_guard<std::mutex> lock(request->m);
      if (request->stage == Stage::GivenUp) return;
      request->stage = Stage::Running;
    }
    Result<T> r = fn();
    std::lock_guard<std::mutex> lock(request->m);
    request->result.emplace(std::move(r));
    request->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(request->m);
  if (!request->cv.wait_for(lock, std::chrono::seconds(5), [&] { return request->stage != Stage::Waiting; })) {
    request->stage = Stage::GivenUp;
    return err("a janela não respondeu");
  }
  request->cv.wait(lock, [&] { return request->result.has_value(); });
  return std::move(*request->result);
}

}  // namespace cantrela
