#pragma once
// The window manager's frame around the program's windows, and the work area of a monitor:
// what it takes for a whole window, title bar and bottom edge included, to stay on screen.
#include <gtk/gtk.h>

namespace cantrela {

// Logical pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame the window manager puts, or will put, around `w` (asked for before the first
// map); zero when there is no window manager or it does not tell.
FrameExtents frame_extents(GtkWindow* w);

// Moves `w` so that its frame is centred in the work area of `monitor` (from the work area's
// top-left corner when it is larger).
void center_in_work_area(GtkWindow* w, GdkMonitor* monitor);

}  // namespace cantrela
