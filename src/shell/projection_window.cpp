#include "shell/projection_window.hpp"

// Xlib's macros (Status, None) would shadow names of ours.
#include <gdk/gdkx.h>
#undef Status
#undef None

#include <cstdint>
#include <string>

#include "base/log.hpp"
#include "lib/projection.hpp"
#include "shell/guard.hpp"
#include "shell/owned.hpp"

namespace cantrela {
namespace {

constexpr const char* kRequestedPlace = "cantrela-requested-place";
constexpr const char* kLastReload = "cantrela-last-reload";
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

// A hidden page would run its timers slowly and never draw; the projection page must be ready
// (and its slide painted) before the window is shown.
void keep_running_while_hidden(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    std::string id = webkit_feature_get_identifier(f);
    if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageCSSAnimationSuspension" ||
        id == "PageVisibilityBasedProcessSuppression") {
      webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The projection view shows its own page and nothing else, whatever a slide holds: any navigation
// to another address (another route of the app included) is refused, and should the view ever
// stand elsewhere (an address changed without a navigation) its own page is loaded again. Its
// own page is the first one it loads.
constexpr const char* kOwnPage = "cantrela-own-page";

const char* own_page(WebKitWebView* view) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(view), kOwnPage));
}

gboolean keep_own_page_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  const char* own = own_page(view);
  if (!own) {
    g_object_set_data_full(G_OBJECT(view), kOwnPage, g_strdup(target.c_str()), g_free);
    return FALSE;
  }
  if (target == own) return FALSE;
  out_line("[shell] navegação recusada na projeção: " + target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void back_to_own_page(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* own = own_page(view);
  const char* uri = webkit_web_view_get_uri(view);
  // No address at all is a view between pages (its process just ended), not another page.
  if (!own || !uri || !*uri || std::string(uri) == own) return;
  out_line(std::string("[shell] a projeção saiu da sua página; recarregando: ") + uri);
  webkit_web_view_load_uri(view, own);
}

void keep_own_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                  gpointer p) -> gboolean {
                     gboolean handled = FALSE;
                     guarded([&] { handled = keep_own_page_policy(v, d, t, p); });
                     return handled;
                   }),
                   nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec* s, gpointer p) {
                     guarded([&] { back_to_own_page(v, s, p); });
                   }),
                   nullptr);
}

// A dark church must never see a light window on the big screen: the window, its view and the
// page's own document (the start-up splash included) are black from the first map until the
// page paints its slide, whether the window was prepared, made on demand or reloaded.
void paint_black_until_drawn(GtkWindow* window, WebKitWebView* view) {
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view, &black);
  auto css = own(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window, window * { background-color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "html, body { background-color: #000000 !important; } #splash-screen { display: none !important; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
  webkit_user_style_sheet_unref(sheet);
}

void prepare_projection(GtkWindow* window, WebKitWebView* view) {
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  paint_black_until_drawn(window, view);
  keep_running_while_hidden(view);
  keep_own_page(view);
}

// Closes the window as a close from outside does (its Destroyed event announces the end to the
// pages), once the signal that asked for it is over.
void close_window_later(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        guarded([&] {
          auto* window = GTK_WINDOW(p);
          if (gtk_widget_get_realized(GTK_WIDGET(window))) {
            gtk_window_close(window);
          } else {
            gtk_widget_destroy(GTK_WIDGET(window));
          }
        });
        return G_SOURCE_REMOVE;
      },
      g_object_ref(top), g_object_unref);
}

// A page whose web process died is blank until loaded again: load it once; a second death
// within a minute is left alone, so a page that kills its process cannot loop. A projection
// window left with no page would stay on the screen blank while the operator believes it
// projects: it is closed instead, and the next projection makes a fresh window.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, bool projection) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string where = uri ? uri : "";
  out_line("[shell] processo da página terminou (motivo " + std::to_string(static_cast<int>(reason)) + "): " + where);
  gint64 now = g_get_monotonic_time();
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), kLastReload));
  if (last && now - *last < kReloadWindowUs) {
    out_line("[shell] processo da página terminou de novo em menos de um minuto; a página não será recarregada: " +
             where);
    if (projection) {
      out_line("[shell] fechando a janela de projeção sem página");
      close_window_later(GTK_WIDGET(view));
    }
    return;
  }
  if (!last) {
    last = g_new(gint64, 1);
    g_object_set_data_full(G_OBJECT(view), kLastReload, last, g_free);
  }
  *last = now;
  out_line("[shell] recarregando a página após o fim do seu processo: " + where);
  webkit_web_view_reload(view);
}

GdkMonitor* requested_monitor(GtkWindow* window) {
  GdkDisplay* d = gdk_display_get_default();
  int x = 0, y = 0;
  if (auto* place = static_cast<int*>(g_object_get_data(G_OBJECT(window), kRequestedPlace))) {
    x = place[0];
    y = place[1];
  } else {
    int w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    x += w / 2;
    y += h / 2;
  }
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  if (!m) m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return m;
}

// A window shown under an empty shape is given its whole shape back once its page has drawn
// two frames (the first one drawn while shown holds what the page holds now), or after
// kRevealLimitMs if the page never answers; a later show or hide makes the earlier one's answer
// come to nothing.
constexpr const char* kShowCount = "cantrela-show-count";
constexpr guint kRevealLimitMs = 1500;
constexpr const char* kTwoFrames =
    "return await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn(true))));";

guintptr next_show(GtkWindow* window) {
  guintptr show = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(window), kShowCount)) + 1;
  g_object_set_data(G_OBJECT(window), kShowCount, GSIZE_TO_POINTER(show));
  return show;
}

struct PendingReveal {
  GtkWindow* window;
  guintptr show;
  guint limit = 0;
  int waiting = 2;  // the page's answer and the limit: the last one frees this

  // Whether this show was still waiting.
  bool reveal() {
    if (GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(window), kShowCount)) != show) return false;
    next_show(window);
    if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_shape_combine_region(GTK_WIDGET(window), nullptr);
    return true;
  }
  void done() {
    if (--waiting > 0) return;
    g_object_unref(window);
    delete this;
  }
};

}  // namespace

void show_once_drawn(GtkWindow* window, WebKitWebView* view) {
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  auto* pending = new PendingReveal{GTK_WINDOW(g_object_ref(window)), next_show(window)};
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_shape_combine_region(GTK_WIDGET(window), nothing);
  cairo_region_destroy(nothing);
  pending->limit = g_timeout_add(
      kRevealLimitMs,
      [](gpointer p) -> gboolean {
        auto* r = static_cast<PendingReveal*>(p);
        r->limit = 0;
        guarded([&] {
          if (r->reveal()) out_line("[shell] a página da projeção não desenhou a tempo; janela mostrada assim mesmo");
        });
        r->done();
        return G_SOURCE_REMOVE;
      },
      pending);
  webkit_web_view_call_async_javascript_function(
      view, kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* r = static_cast<PendingReveal*>(p);
        guarded([&] {
          // A page that cannot answer (gone, or loading again) has nothing better to wait for.
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (r->limit) {
            g_source_remove(r->limit);
            r->limit = 0;
            r->done();
          }
          if (r->reveal() && error) {
            out_line(std::string("[shell] a página da projeção não respondeu (") + error->message +
                     "); janela mostrada assim mesmo");
          }
          if (error) g_error_free(error);
        });
        r->done();
      },
      pending);
}

void forget_show(GtkWindow* window) {
  next_show(window);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) gtk_widget_shape_combine_region(GTK_WIDGET(window), nullptr);
}

void adopt_view(GtkWindow* window, WebKitWebView* view, const std::string& label, bool automation) {
  if (automation) {
    // Scenarios wait for the pages' own log lines.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  }
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer projection) {
                     guarded([&] { on_web_process_terminated(v, reason, projection != nullptr); });
                   }),
                   label == kProjectionLabel ? GINT_TO_POINTER(1) : nullptr);
  if (label == kProjectionLabel) prepare_projection(window, view);
}

void remember_requested_place(GtkWindow* window, int x, int y) {
  int* place = g_new(int, 2);
  place[0] = x;
  place[1] = y;
  g_object_set_data_full(G_OBJECT(window), kRequestedPlace, place, g_free);
}

bool placed_on(GtkWindow* window, GdkMonitor* monitor) {
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  auto inside = [&g](int x, int y) { return x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height; };
  if (auto* place = static_cast<int*>(g_object_get_data(G_OBJECT(window), kRequestedPlace))) {
    if (inside(place[0], place[1])) return true;
  }
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &w, &h);
  return inside(x + w / 2, y + h / 2);
}

void make_unmanaged(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window)), TRUE);
}

void cover_requested_monitor(GtkWindow* window) {
  GdkMonitor* target = requested_monitor(window);
  if (!target) return;
  GdkRectangle g;
  gdk_monitor_get_geometry(target, &g);
  gtk_window_set_default_size(window, g.width, g.height);
  gtk_window_resize(window, g.width, g.height);
  gtk_window_move(window, g.x, g.y);
}

void raise_above_all(GtkWindow* window) {
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window)); gw && gtk_widget_get_mapped(GTK_WIDGET(window)))
    gdk_window_raise(gw);
}

void give_focus(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(window)) || !GDK_IS_X11_WINDOW(gw)) return;
  GdkDisplay* d = gdk_window_get_display(gw);
  // The window manager hands the focus only to the windows it manages: the window takes it itself.
  gdk_x11_display_error_trap_push(d);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(d), GDK_WINDOW_XID(gw), RevertToParent, gdk_x11_get_server_time(gw));
  gdk_x11_display_error_trap_pop_ignored(d);
}

bool holds_focus(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(window)) || !GDK_IS_X11_WINDOW(gw)) return false;
  GdkDisplay* d = gdk_window_get_display(gw);
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(d), &focused, &revert);
  return focused == GDK_WINDOW_XID(gw);
}

}  // namespace cantrela
