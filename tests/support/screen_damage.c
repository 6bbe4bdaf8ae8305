/* Tells when the X server draws into a rectangle of the screen, for scenarios and benchmarks that
 * time a change from the operator's key to the first pixel that changes on a monitor.
 *   cantrela-screen-damage X Y WIDTH HEIGHT
 * Prints "ready" once it watches, then "damage <epoch_ms> <x> <y> <width> <height>" for every
 * drawing the server reports inside the rectangle (XDamage on the root window: what any window
 * draws there), the time read on the wall clock the pages' own stamps use
 * (performance.timeOrigin + performance.now()), with microseconds, and the drawn rectangle.
 * Reads until standard input closes. */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double epoch_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "no DAMAGE extension\n");
    return 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* Raw rectangles: every drawing is reported as it happens, none merged away. */
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  XSync(display, False);
  printf("ready\n");
  struct pollfd fds[2] = {{.fd = ConnectionNumber(display), .events = POLLIN}, {.fd = 0, .events = POLLIN}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) continue;
      const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&event;
      const XRectangle* r = &d->area;
      if (r->x < x + width && r->x + r->width > x && r->y < y + height && r->y + r->height > y) {
        printf("damage %.3f %d %d %d %d\n", epoch_ms(), r->x, r->y, r->width, r->height);
      }
    }
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
