// The shell's windows: each built with its view, the host's window operations, and a window's
// end. Every call here runs on the main thread, or is handed to it.
// Xlib's macros (Status, None) would shadow names of ours.
#include <gdk/gdkx.h>
#undef Status
#undef None

#include <cmath>
#include <utility>

#include "base/build_info.hpp"
#include "base/log.hpp"
#include "base/services.hpp"
#include "lib/app.hpp"
#include "lib/projection.hpp"
#include "shell/frame.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/guard.hpp"
#include "shell/projection_window.hpp"
#include "shell/schemes.hpp"

namespace cantrela {
namespace {

std::string not_found(const std::string& label) { return "janela não encontrada: " + label; }

GdkMonitor* primary_or_first(GdkDisplay* d) {
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return m;
}

// The monitor under the middle of the window (its requested place while it is hidden).
GdkMonitor* monitor_of(GtkWindow* w) {
  GdkDisplay* d = gdk_display_get_default();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x + width / 2, y + height / 2);
  return m ? m : primary_or_first(d);
}

struct ViewData {
  GtkShell* shell;
  uint64_t window_id;
};

// Under automation, the page records what its content-security policy refused.
const char* kCspRecorder =
    "(() => {"
    "  const seen = [];"
    "  Object.defineProperty(window, '__CANTRELA_CSP_VIOLATIONS__', { value: seen });"
    "  document.addEventListener('securitypolicyviolation', (e) => seen.push({"
    "    directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile, line: e.lineNumber }));"
    "})();";

}  // namespace

std::shared_ptr<ShellWindow> GtkShell::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<ShellWindow> GtkShell::window_by_id(uint64_t id) {
  for (auto& [label, w] : windows_)
    if (w->id == id) return w;
  for (auto& w : dying_)
    if (w->id == id) return w;
  return nullptr;
}

std::vector<std::string> GtkShell::labels() {
  std::vector<std::string> out;
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

bool GtkShell::has_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(labels_mutex_);
  return labels_.count(label) > 0;
}

namespace {

gboolean undo_maximize(GtkWidget* widget, GdkEventWindowState* e, gpointer) {
  if ((e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    gtk_window_unmaximize(GTK_WINDOW(widget));
  }
  return FALSE;
}

void offer_no_maximize(GtkWidget* widget, gpointer) {
  // Listed one by one: some window managers read "all but" as "all".
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE |
                                                      GDK_FUNC_CLOSE));
}

// The X server keeps the window's pixels and puts them back itself. When a monitor is unplugged
// and the screen shrinks, the screen shows what it held read at its new width until each window
// has painted again, and a web view takes a frame or more to do so: on the operator's screen that
// is a flash of the projection's picture. Kept by the server, nothing of it shows.
void keep_pixels_in_server(GtkWidget* widget, gpointer) {
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
  XSetWindowAttributes attributes{};
  attributes.backing_store = Always;
  XChangeWindowAttributes(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), CWBackingStore, &attributes);
}

// Title, frame, size and place as the definition asks.
void configure_window(GtkWindow* w, const WindowSpec& def) {
  gtk_window_set_title(w, def.title.c_str());
  gtk_window_set_decorated(w, def.decorations);
  gtk_window_set_resizable(w, def.resizable);
  gtk_window_set_keep_above(w, def.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, def.skip_taskbar);
  gtk_window_set_focus_on_map(w, def.focus);
  int width = static_cast<int>(std::lround(def.width.value_or(800)));
  int height = static_cast<int>(std::lround(def.height.value_or(600)));
  gtk_window_set_default_size(w, width, height);
  int hints = 0;
  if (def.width || def.height) hints |= GDK_HINT_USER_SIZE;
  if (def.x && def.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*def.x)), static_cast<int>(std::lround(*def.y)));
    remember_requested_place(w, static_cast<int>(std::lround(*def.x)), static_cast<int>(std::lround(*def.y)));
    hints |= GDK_HINT_USER_POS;
  } else if (def.center) {
    center_in_work_area(w, primary_or_first(gdk_display_get_default()));
    hints |= GDK_HINT_USER_POS;
  }
  // Asked-for places and sizes, which window managers keep instead of choosing their own.
  if (hints) {
    GdkGeometry geometry{};
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (def.label != kProjectionLabel) g_signal_connect(w, "realize", G_CALLBACK(keep_pixels_in_server), nullptr);
  if (!def.maximizable) {
    // Not every window manager honours the hint below: a maximisation is undone.
    g_signal_connect(w, "window-state-event", G_CALLBACK(undo_maximize), nullptr);
    g_signal_connect(w, "realize", G_CALLBACK(offer_no_maximize), nullptr);
  }
}

// The main window's splash colour, shown from the first map until the page paints (the
// window's own until the view draws at all): a light theme would flash before the dark splash.
void paint_before_load(GtkWindow* w, WebKitWebView* view, const std::string& label) {
  if (label != "main") return;
  const GdkRGBA splash{0x06 / 255.0, 0x08 / 255.0, 0x10 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &splash);
  auto css = own(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window { background-color: #060810; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The definition's address inside the app.
void load_page(WebKitWebView* view, std::string url) {
  while (url.starts_with('/')) url.erase(0, 1);
  if (!url.starts_with("app://")) url = std::string(kAppOrigin) + "/" + url;
  webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace

// The window's close request and its end reach the handlers of the window that is still
// known by this id.
void GtkShell::connect_window_signals(const ShellWindow& win) {
  struct Ids {
    GtkShell* shell;
    uint64_t id;
  };
  auto* ids = new Ids{this, win.id};
  g_signal_connect_data(win.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* ids = static_cast<Ids*>(data);
                          guarded([&] {
                            if (auto win = ids->shell->window_by_id(ids->id)) {
                              auto handlers = win->handlers;
                              for (auto& h : handlers) h(WindowEvent::CloseRequested);
                            }
                          });
                          return FALSE;
                        }),
                        ids, nullptr, GConnectFlags(0));
  g_signal_connect_data(
      win.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* ids = static_cast<Ids*>(data);
        guarded([&] { ids->shell->window_destroyed(ids->id); });
      }),
      ids, [](gpointer data, GClosure*) { delete static_cast<Ids*>(data); }, GConnectFlags(0));
}

Status GtkShell::build_window(const WindowSpec& def, std::function<void(WindowEvent)> on_event) {
  auto built = on_main<std::monostate>([this, def, on_event = std::move(on_event)]() mutable -> Result<std::monostate> {
    if (windows_.count(def.label)) return err("a window with label `" + def.label + "` already exists");
    if (!context_) return err("sem sistema de janelas");
    auto win = std::make_shared<ShellWindow>();
    win->id = next_window_id_++;
    win->label = def.label;
    // However it was made, the end of a projection window is the back end's business.
    if (!on_event && def.label == kProjectionLabel && app_) on_event = projection_window_events(*app_);
    if (on_event) win->handlers.push_back(std::move(on_event));

    win->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    configure_window(win->window, def);
    win->view = make_view(win);
    adopt_view(win->window, win->view, def.label, automation_);
    gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
    connect_window_signals(*win);

    windows_[def.label] = win;
    {
      std::lock_guard<std::mutex> lock(labels_mutex_);
      labels_.insert(def.label);
    }

    paint_before_load(win->window, win->view, def.label);
    load_page(win->view, def.url);
    gtk_widget_show(GTK_WIDGET(win->view));
    if (def.label == kProjectionLabel) {
      // Never mapped here, however it was asked for: the back end shows it once its page has
      // drawn what the operator asked for.
      make_unmanaged(win->window);
    } else if (def.visible) {
      gtk_widget_show(GTK_WIDGET(win->window));
    } else {
      // Realized while hidden, so the page has a size before it is shown.
      gtk_widget_realize(GTK_WIDGET(win->window));
    }
    return std::monostate{};
  });
  if (!built) return Error{built.error()};
  return {};
}

WebKitWebView* GtkShell::make_view(const std::shared_ptr<ShellWindow>& win) {
  auto ucm = own(webkit_user_content_manager_new());
  Json config = Json::object();
  config["label"] = win->label;
  config["siteUrl"] = services().site_url;
  // Empty in a build without a release host: the pages then check for nothing.
  config["releaseUrl"] = release_manifest_url()[0] ? release_url_prefix() : "";
  config["automation"] = automation_;
  std::string script = "window.__CANTRELA__ = Object.freeze(" + js_json(config) + ");";
  auto add_script = [&](const char* source) {
    UserScriptPtr us(webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm.get(), us.get());
  };
  add_script(script.c_str());
  if (automation_) add_script(kCspRecorder);
  auto* data = new ViewData{this, win->id};
  g_signal_connect_data(
      ucm.get(), "script-message-with-reply-received::ipc",
      G_CALLBACK(
          +[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer p) -> gboolean {
            auto* d = static_cast<ViewData*>(p);
            guarded([&] { d->shell->handle_message(d->window_id, value, reply); });
            return TRUE;
          }),
      data, [](gpointer p, GClosure*) { delete static_cast<ViewData*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), "ipc", nullptr);

  auto policies = own(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            ucm.get(), "website-policies", policies.get(),
                                            "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // Both pages change a few pixels at a time (a slide, a ticking clock, a small animation) and
  // scroll little: painted on the processor, each change costs its own rectangle. Composited on
  // a graphics stack, as on a laptop without a usable GPU, every change re-rendered and
  // re-composited the whole view (a projected clock took a fifth of a core).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Only the program's own pages may load in a view: the bridge is reachable from whatever
  // page a view shows.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_origin(uri))
                       return FALSE;
                     out_line(std::string("[shell] navegação recusada: ") + (uri ? uri : ""));
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // window.close() and the automation's "close window" close the window as its close button
  // does (closing the main window also closes the projection window).
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                     if (GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
                   }),
                   nullptr);
  return view;
}

void GtkShell::window_destroyed(uint64_t id) {
  std::shared_ptr<ShellWindow> win;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second->id == id) {
      win = it->second;
      windows_.erase(it);
      std::lock_guard<std::mutex> lock(labels_mutex_);
      labels_.erase(win->label);
      break;
    }
  }
  // A window destroyed on request gave its label up then; a new window may hold it now.
  for (auto it = dying_.begin(); !win && it != dying_.end(); ++it) {
    if ((*it)->id == id) {
      win = *it;
      dying_.erase(it);
      break;
    }
  }
  if (win) {
    win->unanswered.clear();
    auto handlers = win->handlers;
    for (auto& h : handlers) h(WindowEvent::Destroyed);
  }
  if (windows_.empty() && dying_.empty()) quit();
}

void GtkShell::quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::show_initial_windows(const std::vector<WindowSpec>& defs) {
  for (const auto& def : defs) {
    auto win = window(def.label);
    if (win && def.visible) gtk_widget_show(GTK_WIDGET(win->window));
  }
}

Status GtkShell::show_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    if (label == kProjectionLabel) {
      if (!gtk_widget_get_mapped(GTK_WIDGET(win->window))) {
        cover_requested_monitor(win->window);
        show_once_drawn(win->window, win->view);
        gtk_widget_show(GTK_WIDGET(win->window));
      }
      raise_above_all(win->window);
      return {};
    }
    // Window managers may ignore the place asked for before the first map: ask again.
    int x = 0, y = 0;
    gtk_window_get_position(win->window, &x, &y);
    gtk_widget_show(GTK_WIDGET(win->window));
    gtk_window_move(win->window, x, y);
    return {};
  });
}

Status GtkShell::hide_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    unmap(*win);
    return {};
  });
}

// A projection window that held the keyboard focus gives it back to the main window: no window
// manager hands it on from a window it does not manage, and the operator's keys must reach the
// main window again.
void GtkShell::unmap(ShellWindow& win) {
  if (win.label != kProjectionLabel) {
    gtk_widget_hide(GTK_WIDGET(win.window));
    return;
  }
  bool focused = holds_focus(win.window);
  gtk_widget_hide(GTK_WIDGET(win.window));
  forget_show(win.window);
  if (auto main = window("main"); focused && main && gtk_widget_get_mapped(GTK_WIDGET(main->window))) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(main->window));
    gtk_window_present_with_time(main->window, GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME);
  }
}

Status GtkShell::close_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    gtk_window_close(win->window);
    return {};
  });
}

// The label is free at once; the window goes, with its Destroyed event, on the next turn of
// the main loop (a page may ask for its own window's end from inside its message).
Status GtkShell::destroy_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    windows_.erase(label);
    {
      std::lock_guard<std::mutex> lock(labels_mutex_);
      labels_.erase(label);
    }
    dying_.push_back(win);
    unmap(*win);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(p));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(win->window), g_object_unref);
    return {};
  });
}

Status GtkShell::focus_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    if (label == kProjectionLabel) {
      give_focus(win->window);
      return {};
    }
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win->window));
    guint32 ts = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(win->window, ts);
    return {};
  });
}

Status GtkShell::unminimize_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    gtk_window_deiconify(win->window);
    return {};
  });
}

Status GtkShell::set_fullscreen(const std::string& label, bool on) {
  return main_status([this, label, on]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    if (label == kProjectionLabel) {
      // Its whole monitor is all the full screen a window no window manager manages has.
      if (on) cover_requested_monitor(win->window);
      return {};
    }
    if (on) {
      gtk_window_fullscreen(win->window);
    } else {
      gtk_window_unfullscreen(win->window);
    }
    return {};
  });
}

Status GtkShell::set_always_on_top(const std::string& label, bool on) {
  return main_status([this, label, on]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    if (label == kProjectionLabel) {
      if (on) raise_above_all(win->window);
      return {};
    }
    gtk_window_set_keep_above(win->window, on);
    return {};
  });
}

Result<bool> GtkShell::is_visible(const std::string& label) {
  return on_main<bool>([this, label]() -> Result<bool> {
    auto win = window(label);
    if (!win) return err(not_found(label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(win->window)));
  });
}

Status GtkShell::set_inner_size(const std::string& label, double width, double height) {
  return main_status([this, label, width, height]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
    gtk_window_set_default_size(win->window, w, h);
    gtk_window_resize(win->window, w, h);
    return {};
  });
}

Status GtkShell::center_window(const std::string& label) {
  return main_status([this, label]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    center_in_work_area(win->window, monitor_of(win->window));
    return {};
  });
}

Status GtkShell::place_window(const std::string& label, double x, double y) {
  return main_status([this, label, x, y]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
    GdkMonitor* there = gdk_display_get_monitor_at_point(gdk_display_get_default(), px, py);
    if (there && placed_on(win->window, there)) return {};
    gtk_window_move(win->window, px, py);
    remember_requested_place(win->window, px, py);
    return {};
  });
}

std::optional<Room> GtkShell::inner_room(const std::string& label, const PlatformMonitor& monitor) {
  auto r = on_main<std::optional<Room>>([this, label, monitor]() -> Result<std::optional<Room>> {
    auto win = window(label);
    GdkDisplay* d = gdk_display_get_default();
    if (!win || !d) return std::optional<Room>();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      auto p = describe_monitor(m);
      if (!p || p->x != monitor.x || p->y != monitor.y || p->width != monitor.width || p->height != monitor.height)
        continue;
      GdkRectangle area;
      gdk_monitor_get_workarea(m, &area);
      FrameExtents f = frame_extents(win->window);
      return std::optional<Room>(Room{static_cast<double>(area.width - f.left - f.right),
                                      static_cast<double>(area.height - f.top - f.bottom)});
    }
    return std::optional<Room>();
  });
  return r ? *r : std::nullopt;
}

Status GtkShell::set_icon(const std::string& label, const RgbaImage& icon) {
  return main_status([this, label, icon]() -> Status {
    auto win = window(label);
    if (!win) return err(not_found(label));
    if (icon.width == 0 || icon.pixels.size() != static_cast<size_t>(icon.width) * icon.height * 4)
      return err("imagem inválida");
    GBytesPtr bytes(g_bytes_new(icon.pixels.data(), icon.pixels.size()));
    auto pixbuf = own(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_icon(win->window, pixbuf.get());
    return {};
  });
}

bool GtkShell::subscribe_window_events(const std::string& label, std::function<void(WindowEvent)> handler) {
  auto r = on_main<bool>([this, label, handler]() -> Result<bool> {
    auto win = window(label);
    if (!win) return false;
    win->handlers.push_back(handler);
    return true;
  });
  return r && *r;
}

Status GtkShell::set_position(const std::string& label, double x, double y) {
  auto win = window(label);
  if (!win) return err(not_found(label));
  gtk_window_move(win->window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  remember_requested_place(win->window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  return {};
}

Status GtkShell::set_title(const std::string& label, const std::string& title) {
  auto win = window(label);
  if (!win) return err(not_found(label));
  gtk_window_set_title(win->window, title.c_str());
  return {};
}

Result<std::pair<int, int>> GtkShell::outer_position(const std::string& label) {
  auto win = window(label);
  if (!win) return err(not_found(label));
  int x = 0, y = 0;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win->window));
  if (gw && gtk_widget_get_mapped(GTK_WIDGET(win->window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(win->window, &x, &y);
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win->window));
  return std::make_pair(x * scale, y * scale);
}

}  // namespace cantrela
