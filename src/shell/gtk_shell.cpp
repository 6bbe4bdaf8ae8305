// The shell's start, its main-thread post, the monitors, the events to the pages and the
// bridge's messages; the windows themselves live in windows.cpp.
#include "shell/gtk_shell.hpp"

#include <utility>

#include "base/log.hpp"
#include "lib/app.hpp"
#include "lib/projection.hpp"
#include "shell/guard.hpp"
#include "shell/projection_window.hpp"
#include "shell/schemes.hpp"

namespace cantrela {
namespace {

constexpr size_t kUnansweredCap = 32;

// A reply the page waits for. Its handles are WebKit's and go on the main thread only, where
// send() takes them over; the struct itself may end on a worker.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  void send(const Reply& r) {
    MessageReplyPtr owned_reply(std::exchange(reply, nullptr));
    GObjectPtr<JSCContext> owned_context(std::exchange(context, nullptr));
    if (r.ok) {
      std::string text = js_json(r.value);
      auto v = own(jsc_value_new_from_json(owned_context.get(), text.c_str()));
      webkit_script_message_reply_return_value(owned_reply.get(), v.get());
    } else {
      std::string text = lossy_utf8(r.error);
      webkit_script_message_reply_return_error_message(owned_reply.get(), text.c_str());
    }
  }
};
}  // namespace

std::string js_json(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }
std::optional<PlatformMonitor> describe_monitor(GdkMonitor* m) {
  if (!m) return std::nullopt;
  PlatformMonitor p;
  if (const char* model = gdk_monitor_get_model(m); model && *model) p.name = model;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int scale = gdk_monitor_get_scale_factor(m);
  p.width = static_cast<uint32_t>(g.width * scale);
  p.height = static_cast<uint32_t>(g.height * scale);
  p.x = g.x * scale;
  p.y = g.y * scale;
  p.scale_factor = scale;
  return p;
}

GtkShell::GtkShell(TaskPool& tasks, bool automation)
    : tasks_(tasks), automation_(automation), main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() = default;

void GtkShell::post(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}
// Requests from other threads are handed over without waiting; their failures are ignored.
Status GtkShell::main_status(std::function<Status()> fn) {
  if (on_main_thread()) return fn();
  post([fn = std::move(fn)] { (void)fn(); });
  return {};
}

void GtkShell::init(const AppDefinition& definition, App& app, Bridge& bridge) {
  definition_ = &definition;
  app_ = &app;
  bridge_ = &bridge;

  context_ = webkit_web_context_new();
  // Two views of the program's own pages, never browsed: no page cache, and the smallest memory
  // cache of decoded resources, so slides and pictures no longer shown are let go.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(context_, definition, automation_);

  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       ApplicationInfoPtr info(webkit_application_info_new());
                       webkit_application_info_set_name(info.get(), "projecao-cantrela");
                       webkit_application_info_set_version(info.get(), 0, 3, 2);
                       webkit_automation_session_set_application_info(session, info.get());
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          auto main = static_cast<GtkShell*>(self)->window("main");
                                          return main ? main->view : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }

  g_signal_connect(gdk_display_get_default(), "monitor-removed",
                   G_CALLBACK(+[](GdkDisplay*, GdkMonitor* monitor, gpointer self) {
                     guarded([&] { static_cast<GtkShell*>(self)->on_monitor_removed(monitor); });
                   }),
                   this);
}

void GtkShell::set_default_icon(const RgbaImage& icon) {
  // The picture keeps a copy of the pixels: the icon may go before the windows do.
  GBytesPtr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
  auto pixbuf = own(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                              static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

// ---------------------------------------------------------------- monitors

Result<std::vector<PlatformMonitor>> GtkShell::available_monitors() {
  return on_main<std::vector<PlatformMonitor>>([]() -> Result<std::vector<PlatformMonitor>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return err("sem tela");
    std::vector<PlatformMonitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      out.push_back(*describe_monitor(gdk_display_get_monitor(d, i)));
    return out;
  });
}

std::optional<PlatformMonitor> GtkShell::primary_monitor() {
  auto r = on_main<std::optional<PlatformMonitor>>([]() -> Result<std::optional<PlatformMonitor>> {
    GdkDisplay* d = gdk_display_get_default();
    return d ? describe_monitor(gdk_display_get_primary_monitor(d)) : std::nullopt;
  });
  return r ? *r : std::nullopt;
}

// When the monitor under the projection goes away, the projection ends there: nothing moves the
// window (no window manager manages it), and a later show must not put it anywhere else. The window
// may stand there before any slide has told the back end its monitor (made a moment ago, or still
// waiting for its page), so where the shell placed it counts as much as the recorded name.
void GtkShell::on_monitor_removed(GdkMonitor* monitor) {
  if (!app_) return;
  auto win = window(kProjectionLabel);
  std::optional<PlatformMonitor> gone = describe_monitor(monitor);
  std::string current;
  if (auto* state = app_->try_state<CurrentMonitorState>()) current = *state->lock_anyway();
  bool on_it = gone && gone->name && !current.empty() && *gone->name == current;
  if (!on_it && win) on_it = placed_on(win->window, monitor);
  if (!on_it) return;
  out_line("[projection] Monitor da projeção removido: " + (gone && gone->name ? *gone->name : std::string("?")));
  end_projection_on_removed_monitor(*app_);
}
// ---------------------------------------------------------------- events

void GtkShell::deliver_event(const std::string& event, const Json& payload) {
  std::string script =
      "window.__CANTRELA_EVENT__ && window.__CANTRELA_EVENT__(" + js_json(Json(event)) + ", " + js_json(payload) + ");";
  for (auto& [label, win] : windows_) {
    const char* uri = webkit_web_view_get_uri(win->view);
    if (!uri || !is_app_origin(uri)) continue;
    webkit_web_view_evaluate_javascript(win->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  post([this, event, payload] { deliver_event(event, payload); });
}

void GtkShell::listen(const std::string& event, std::function<void(const Json&)> handler) {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  listeners_[event].push_back(std::move(handler));
}

void GtkShell::emit_from_page(const std::string& event, const Json& payload) {
  emit(event, payload);
  std::vector<std::function<void(const Json&)>> handlers;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    if (auto it = listeners_.find(event); it != listeners_.end()) handlers = it->second;
  }
  for (auto& h : handlers) tasks_.spawn([h, payload] { h(payload); });
}

// ---------------------------------------------------------------- bridge

void GtkShell::handle_message(uint64_t window_id, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto win = window_by_id(window_id);
  if (!win || !bridge_) return;
  const char* uri = webkit_web_view_get_uri(win->view);
  // A value with no JSON form (undefined) reads as null. JSON.stringify may also throw (a value
  // nested too deep): its message is then the cause the page gets.
  Result<std::string> message = std::string("null");
  JSCContext* js = jsc_value_get_context(value);
  if (GCharPtr text{jsc_value_to_json(value, 0)}) {
    message = std::string(text.get());
  } else if (JSCException* e = jsc_context_get_exception(js)) {
    message = err(jsc_exception_get_message(e));
    jsc_context_clear_exception(js);
  }
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  auto answered = std::make_shared<std::atomic<bool>>(false);
  bool accepted = bridge_->on_message_text(uri ? uri : "", win->label, message, [this, pending, answered](Reply r) {
    if (answered->exchange(true)) return;
    post([pending, r = std::move(r)] { pending->send(r); });
  });
  if (!accepted) {
    out_line(std::string("[shell] mensagem ignorada de página fora do app: ") + (uri ? uri : ""));
    win->unanswered.emplace_back(std::exchange(pending->reply, nullptr));
    GObjectPtr<JSCContext> context(std::exchange(pending->context, nullptr));
    if (win->unanswered.size() > kUnansweredCap) win->unanswered.pop_front();
  }
}

}  // namespace cantrela
