/*
 * Answers the Host calls from a map of window records that a test can read and set directly. Most
 * requests on a window go through one helper: an unknown label is refused, the request is
 * recorded, a failure the test asked for is returned, and only then does the record change.
 * Closing and destroying remove the record at once but queue the Destroyed event. Events sent by
 * the back end are only stored; page_emits() is what reaches the listeners.
 */
#pragma once
// A window system in memory for tests of the back end's window logic: monitors to choose,
// windows by label, every request recorded, failures on demand. Like the real shell, a
// destroyed window's Destroyed event comes later, on the next turn (run_pending()).
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/host.hpp"

namespace cantrela::testing {

class FakeHost : public Host {
 public:
  struct Window {
    WindowSpec def;
    bool visible = false;
    bool fullscreen = false;
    bool on_top = false;
    double width = 0, height = 0;
    bool centered = false;
    std::optional<std::pair<double, double>> place;  // where place_window last put it
    std::optional<RgbaImage> icon;
    std::vector<std::function<void(WindowEvent)>> handlers;
  };

  std::vector<PlatformMonitor> monitors;
  std::optional<PlatformMonitor> primary;
  std::optional<Room> room;                  // what inner_room answers for every window
  std::optional<std::string> monitor_error;  // available_monitors fails with it
  // act() looks up the verb it records, so "show" or "fullscreen-on" work as keys too. An entry
  // stays in force until the test removes it.
  std::map<std::string, std::string> fail;   // "build", "hide", "destroy", "set_icon" → error text
  std::map<std::string, Window> windows;
  std::vector<std::string> calls;  // "hide projection", "build projection", …
  std::vector<std::pair<std::string, Json>> emitted;
  std::vector<std::pair<std::string, std::function<void(const Json&)>>> listeners;

  // Delivers the events the window system owes (Destroyed of destroyed windows).
  void run_pending() {
    while (!pending_.empty()) {
      // Taken off the queue before it runs, because a handler may destroy another window and so
      // add to the queue; that event is then delivered in the same call.
      auto f = std::move(pending_.front());
      pending_.pop_front();
      f();
    }
  }

  // As when the window manager closes a window (Alt+F4).
  void close_by_user(const std::string& label) { (void)close_window(label); }

  // As when a page emits an event the back end listens to.
  void page_emits(const std::string& event, const Json& payload) {
    for (auto& [name, fn] : listeners)
      if (name == event) fn(payload);
  }

  Result<std::vector<PlatformMonitor>> available_monitors() override {
    if (monitor_error) return err(*monitor_error);
    return monitors;
  }
  std::optional<PlatformMonitor> primary_monitor() override { return primary; }

  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  std::optional<Room> inner_room(const std::string&, const PlatformMonitor&) override { return room; }

  Status build_window(const WindowSpec& def, std::function<void(WindowEvent)> on_event) override {
    // Recorded before the checks, so `calls` also shows builds that failed or met a label already
    // in use.
    calls.push_back("build " + def.label);
    if (auto f = failure("build")) return *f;
    if (windows.count(def.label)) return err("a window with label `" + def.label + "` already exists");
    Window w;
    w.def = def;
    w.visible = def.visible;
    if (on_event) w.handlers.push_back(std::move(on_event));
    windows[def.label] = std::move(w);
    return {};
  }
  Status show_window(const std::string& l) override {
    return act("show", l, [](Window& w) { w.visible = true; });
  }
  Status hide_window(const std::string& l) override {
    return act("hide", l, [](Window& w) { w.visible = false; });
  }
  Status close_window(const std::string& l) override {
    if (!windows.count(l)) return missing(l);
    calls.push_back("close " + l);
    // Copied, since a handler may subscribe, or destroy this very window, while the loop runs.
    auto handlers = windows[l].handlers;
    for (auto& h : handlers) h(WindowEvent::CloseRequested);
    // The handlers cannot hold the window open. When one of them has already destroyed it,
    // destroy_now() meets an empty record and no second Destroyed is delivered.
    return destroy_now(l);
  }
  Status destroy_window(const std::string& l) override {
    if (!windows.count(l)) return missing(l);
    calls.push_back("destroy " + l);
    // A failure asked for under "destroy" leaves the record in place, though the request has been
    // recorded.
    if (auto f = failure("destroy")) return *f;
    return destroy_now(l);
  }
  Status focus_window(const std::string& l) override {
    return act("focus", l, [](Window&) {});
  }
  Status unminimize_window(const std::string& l) override {
    return act("unminimize", l, [](Window&) {});
  }
  Status set_fullscreen(const std::string& l, bool on) override {
    return act(on ? "fullscreen-on" : "fullscreen-off", l, [on](Window& w) { w.fullscreen = on; });
  }
  Status set_always_on_top(const std::string& l, bool on) override {
    return act(on ? "on-top-on" : "on-top-off", l, [on](Window& w) { w.on_top = on; });
  }
  Result<bool> is_visible(const std::string& l) override {
    if (!windows.count(l)) return Error{missing(l).error()};
    return windows[l].visible;
  }
  Status set_inner_size(const std::string& l, double width, double height) override {
    return act("size", l, [&](Window& w) {
      w.width = width;
      w.height = height;
    });
  }
  Status center_window(const std::string& l) override {
    return act("center", l, [](Window& w) { w.centered = true; });
  }
  Status place_window(const std::string& l, double x, double y) override {
    return act("place", l, [&](Window& w) { w.place = std::pair(x, y); });
  }
  Status set_icon(const std::string& l, const RgbaImage& icon) override {
    // Comes before the label check and the recording: a "set_icon" failure leaves no trace in
    // `calls`, while a call that gets through appears there as "icon".
    if (auto f = failure("set_icon")) return *f;
    return act("icon", l, [&](Window& w) { w.icon = icon; });
  }
  bool subscribe_window_events(const std::string& l, std::function<void(WindowEvent)> handler) override {
    if (!windows.count(l)) return false;
    windows[l].handlers.push_back(std::move(handler));
    return true;
  }
  void emit(const std::string& event, const Json& payload) override { emitted.push_back({event, payload}); }
  void listen(const std::string& event, std::function<void(const Json&)> handler) override {
    listeners.push_back({event, std::move(handler)});
  }

 private:
  std::optional<Status> failure(const std::string& what) {
    if (auto it = fail.find(what); it != fail.end()) return Status{err(it->second)};
    return std::nullopt;
  }
  static Status missing(const std::string& label) { return err("janela não encontrada: " + label); }
  // `f` gets the record and runs before the return, so the callers' lambdas may capture their
  // arguments by reference.
  template <class F>
  Status act(const std::string& what, const std::string& label, F f) {
    if (!windows.count(label)) return missing(label);
    calls.push_back(what + " " + label);
    if (auto fl = failure(what)) return *fl;
    f(windows[label]);
    return {};
  }
  Status destroy_now(const std::string& label) {
    // The closure keeps its own copy of the handlers because the record goes now: has_window() is
    // false before Destroyed arrives, and the label can be built again in between.
    auto handlers = windows[label].handlers;
    windows.erase(label);
    pending_.push_back([handlers] {
      for (auto& h : handlers) h(WindowEvent::Destroyed);
    });
    return {};
  }

  std::deque<std::function<void()>> pending_;
};

}  // namespace cantrela::testing
