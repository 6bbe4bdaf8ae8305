/* A window of one colour and nothing else, for scenarios that hold the program's windows against
 * what the display and the window manager do to a window without any program behind it.
 *   cantrela-bare-window X Y WIDTH HEIGHT RRGGBB unmanaged|managed|plain
 * "unmanaged": a window no window manager manages (override-redirect), placed and raised by
 * itself. "managed": an ordinary window that asks the window manager for full screen and above.
 * "plain": an ordinary window at that place and size, as the operator's main window stands.
 * Prints "shown" once the window is mapped and painted, and stays until standard input closes. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void ask_state(Display* display, Window window, const char* state) {
  Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom value = XInternAtom(display, state, False);
  XChangeProperty(display, window, wm_state, XA_ATOM, 32, PropModeAppend, (unsigned char*)&value, 1);
}

int main(int argc, char** argv) {
  if (argc != 7 ||
      (strcmp(argv[6], "unmanaged") != 0 && strcmp(argv[6], "managed") != 0 && strcmp(argv[6], "plain") != 0)) {
    fprintf(stderr, "usage: %s X Y WIDTH HEIGHT RRGGBB unmanaged|managed|plain\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  unsigned long colour = strtoul(argv[5], NULL, 16);
  int unmanaged = strcmp(argv[6], "unmanaged") == 0;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  XSetWindowAttributes attributes = {0};
  attributes.background_pixel = colour;
  attributes.override_redirect = unmanaged;
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  XStoreName(display, window, "cantrela-bare-window");
  if (!unmanaged) {
    XSizeHints hints = {0};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
    if (strcmp(argv[6], "managed") == 0) {
      ask_state(display, window, "_NET_WM_STATE_FULLSCREEN");
      ask_state(display, window, "_NET_WM_STATE_ABOVE");
    }
  }
  XMapRaised(display, window);
  int shown = 0;
  struct pollfd fds[2] = {{.fd = 0, .events = POLLIN}, {.fd = ConnectionNumber(display), .events = POLLIN}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && !shown) {
        XClearWindow(display, window);
        XSync(display, False);
        shown = 1;
        printf("shown\n");
      }
    }
    XFlush(display);
    if (poll(fds, 2, -1) > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
