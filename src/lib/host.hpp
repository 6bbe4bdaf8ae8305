#pragma once
// What the back end asks of the window system. The GTK shell implements it; tests and the
// command-line tool use HeadlessHost. Calls may come from any thread: an implementation
// that needs its own thread hands the work over itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace cantrela {

// One monitor as the platform reports it; sizes and positions in physical pixels.
struct PlatformMonitor {
  std::optional<std::string> name;
  uint32_t width = 0;
  uint32_t height = 0;
  double scale_factor = 1.0;
  int32_t x = 0;
  int32_t y = 0;
};

// Room for a window's content, in logical pixels.
struct Room {
  double width = 0;
  double height = 0;
};

enum class WindowEvent { CloseRequested, Destroyed };

// Pixels row by row, four bytes (R, G, B, A) each.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct WindowSpec {
  std::string label;
  std::string url;  // app-relative, e.g. "index.html#/projection"
  std::string title;
  std::optional<double> x, y;           // logical
  std::optional<double> width, height;  // logical, inner size
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual Result<std::vector<PlatformMonitor>> available_monitors() = 0;
  virtual std::optional<PlatformMonitor> primary_monitor() = 0;

  virtual bool has_window(const std::string& label) = 0;
  virtual Status build_window(const WindowSpec& def, std::function<void(WindowEvent)> on_event) = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status close_window(const std::string& label) = 0;
  virtual Status destroy_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  virtual Status unminimize_window(const std::string& label) = 0;
  virtual Status set_fullscreen(const std::string& label, bool on) = 0;
  virtual Status set_always_on_top(const std::string& label, bool on) = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  // Inner (content) size in logical pixels.
  virtual Status set_inner_size(const std::string& label, double width, double height) = 0;
  // Centres the window on the monitor it stands on.
  virtual Status center_window(const std::string& label) = 0;
  // Asks the window to stand at (x, y), logical pixels, unless it already stands, or was asked to
  // stand, on the monitor there; full screen then goes to that monitor.
  virtual Status place_window(const std::string& label, double x, double y) = 0;
  // The largest inner size at which the window, its frame included, fits in the work area of
  // `monitor` (what panels and docks leave free); nothing when the platform cannot tell.
  virtual std::optional<Room> inner_room(const std::string& label, const PlatformMonitor& monitor) = 0;
  virtual Status set_icon(const std::string& label, const RgbaImage& icon) = 0;
  // Adds a handler of the window's events; false when there is no such window.
  virtual bool subscribe_window_events(const std::string& label, std::function<void(WindowEvent)> handler) = 0;

  // Sends an event to every page.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Back-end subscription to events that pages emit; never removed.
  virtual void listen(const std::string& event, std::function<void(const Json& payload)> handler) = 0;
};

// The one event an update's download reports on, from download_dmg and the shell's install
// alike: {"downloaded": bytes so far, "total": bytes in all, 0 while unknown}.
inline constexpr const char* kDownloadProgressEvent = "update-download-progress";

inline void emit_download_progress(Host& host, uint64_t downloaded, uint64_t total) {
  Json progress = Json::object();
  progress["downloaded"] = downloaded;
  progress["total"] = total;
  host.emit(kDownloadProgressEvent, progress);
}

// No windows and no monitors; events are only recorded.
class HeadlessHost : public Host {
 public:
  Result<std::vector<PlatformMonitor>> available_monitors() override { return std::vector<PlatformMonitor>{}; }
  std::optional<PlatformMonitor> primary_monitor() override { return std::nullopt; }
  bool has_window(const std::string&) override { return false; }
  Status build_window(const WindowSpec&, std::function<void(WindowEvent)>) override {
    return err("sem sistema de janelas");
  }
  Status show_window(const std::string& l) override { return missing(l); }
  Status hide_window(const std::string& l) override { return missing(l); }
  Status close_window(const std::string& l) override { return missing(l); }
  Status destroy_window(const std::string& l) override { return missing(l); }
  Status focus_window(const std::string& l) override { return missing(l); }
  Status unminimize_window(const std::string& l) override { return missing(l); }
  Status set_fullscreen(const std::string& l, bool) override { return missing(l); }
  Status set_always_on_top(const std::string& l, bool) override { return missing(l); }
  Result<bool> is_visible(const std::string& l) override { return Error{missing(l).error()}; }
  Status set_inner_size(const std::string& l, double, double) override { return missing(l); }
  Status center_window(const std::string& l) override { return missing(l); }
  Status place_window(const std::string& l, double, double) override { return missing(l); }
  std::optional<Room> inner_room(const std::string&, const PlatformMonitor&) override { return std::nullopt; }
  Status set_icon(const std::string& l, const RgbaImage&) override { return missing(l); }
  bool subscribe_window_events(const std::string&, std::function<void(WindowEvent)>) override { return false; }
  void emit(const std::string& event, const Json& payload) override { emitted.push_back({event, payload}); }
  void listen(const std::string&, std::function<void(const Json&)>) override {}

  std::vector<std::pair<std::string, Json>> emitted;

 private:
  static Status missing(const std::string& label) { return err("window not found: " + label); }
};

}  // namespace cantrela
