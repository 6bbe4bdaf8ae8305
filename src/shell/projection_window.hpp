#pragma once
// What the shell does for the projection window beyond any other window, and for every view:
// the projection's look and place (black until its page paints, undecorated, a window no window
// manager manages, placed over its monitor, raised and focused by the shell itself), its view kept
// on its own page, pages kept running while hidden, a page whose web process died loaded again (a
// projection window whose page dies again closed), and the pages' console on standard output for
// automation.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace cantrela {

// Called once per window right after its view is made.
void adopt_view(GtkWindow* window, WebKitWebView* view, const std::string& label, bool automation);

// The place a window was asked to stand at (logical pixels); full screen goes to the monitor
// holding it.
void remember_requested_place(GtkWindow* window, int x, int y);

// Whether the window was asked to stand on `monitor` (a monitor being removed included), or
// stands on it now. Known from the moment the window is made, shown or not, before any slide
// tells the back end where it is.
bool placed_on(GtkWindow* window, GdkMonitor* monitor);

// Before the projection window is mapped: it stands on the screen showing nothing until its page
// has drawn a frame while shown. A page draws nothing while its window is hidden, so a window
// shown again would first show the frame it last drew (the slide or picture before); under an
// empty shape the page draws the frame it holds now, unseen, and the window appears with it.
void show_once_drawn(GtkWindow* window, WebKitWebView* view);

// The window hidden again: a show still waiting for its frame comes to nothing.
void forget_show(GtkWindow* window);

// The projection window is one no window manager manages: a managed full-screen window is moved
// by the window manager over the monitor that remains when its own is unplugged, for as long as
// the program takes to hear of it. Realizes the window; it must not be mapped yet.
void make_unmanaged(GtkWindow* window);

// Over the whole monitor that holds the requested place: the full screen of a window no window
// manager manages.
void cover_requested_monitor(GtkWindow* window);

// Above every other window, once mapped.
void raise_above_all(GtkWindow* window);

// The keyboard focus, once mapped; and whether the window holds it.
void give_focus(GtkWindow* window);
bool holds_focus(GtkWindow* window);

}  // namespace cantrela
