// Xlib's macros (Status, None) would shadow names of ours.
#include <gdk/gdkx.h>
#undef Status
#undef None
#include <X11/Xatom.h>

#include "shell/frame.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "shell/owned.hpp"

namespace cantrela {
namespace {

// How long a window manager may take to answer a frame request.
constexpr auto kFrameAnswer = std::chrono::milliseconds(500);

// _NET_FRAME_EXTENTS of the window, in device pixels.
std::optional<FrameExtents> read_extents(GdkDisplay* display, Window xid) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  gdk_x11_display_error_trap_push(display);
  int rc = XGetWindowProperty(dpy, xid, gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                              False, XA_CARDINAL, &type, &format, &count, &after, &raw);
  gdk_x11_display_error_trap_pop_ignored(display);
  Owned<unsigned char, XFree> data(raw);
  if (rc != Success || type != XA_CARDINAL || format != 32 || count != 4) return std::nullopt;
  const long* v = reinterpret_cast<const long*>(data.get());  // format 32 arrives as longs
  return FrameExtents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

// Asks the window manager which frame it would give the (not yet mapped) window, and waits a
// little for the answer.
std::optional<FrameExtents> request_extents(GdkDisplay* display, GdkWindow* gw) {
  GdkScreen* screen = gdk_window_get_screen(gw);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return std::nullopt;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  Window xid = GDK_WINDOW_XID(gw);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  ev.xclient.format = 32;
  XSendEvent(dpy, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  auto until = std::chrono::steady_clock::now() + kFrameAnswer;
  while (true) {
    XSync(dpy, False);
    if (auto e = read_extents(display, xid)) return e;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    g_usleep(10'000);
  }
}

}  // namespace

FrameExtents frame_extents(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gw || !GDK_IS_X11_WINDOW(gw)) return {};
  GdkDisplay* display = gdk_window_get_display(gw);
  std::optional<FrameExtents> e = read_extents(display, GDK_WINDOW_XID(gw));
  if (!e && !gtk_widget_get_mapped(GTK_WIDGET(w))) e = request_extents(display, gw);
  if (!e) return {};
  int scale = std::max(1, gdk_window_get_scale_factor(gw));
  return FrameExtents{e->left / scale, e->right / scale, e->top / scale, e->bottom / scale};
}

void center_in_work_area(GtkWindow* w, GdkMonitor* monitor) {
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  FrameExtents f = frame_extents(w);
  width += f.left + f.right;
  height += f.top + f.bottom;
  // The place asked for is the frame's top-left corner.
  gtk_window_move(w, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
}

}  // namespace cantrela
