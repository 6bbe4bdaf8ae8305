/* Watches what reaches the X screen for the start figures, a few milliseconds apart (a picture
 * taken with ImageMagick's `import` takes most of a second here, too coarse for a start of two).
 *   cantrela-screen-probe PID TITLE list|dark
 * Finds the mapped window of process PID titled TITLE and reads its picture from the screen until
 *   list: the side column shows light text (the song list is on screen);
 *   dark: the bare page's own dark colour (#060810) is on screen with nothing light (a window
 *         not painted yet is pure black here, which must not count).
 * In list mode it prints "fade <t>" at the first picture in which the splash's colour (#060810)
 * at the middle of the window's lower half begins to give way (the fade has begun).
 * Prints "light <start> <end>" for every stretch in which most of the picture was light (near
 * white), then "done <t>"; times are CLOCK_MONOTONIC in nanoseconds, the clock of Node's
 * process.hrtime. Gives up after 120 s ("timeout", exit 1). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static unsigned long cardinal(Display* d, Window w, const char* name) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = NULL;
  unsigned long value = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 1 && format == 32) {
    value = *(unsigned long*)data;
  }
  if (data) XFree(data);
  return value;
}

static int titled(Display* d, Window w, const char* title) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = NULL;
  int same = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
      data) {
    same = strlen(title) == n && memcmp(data, title, n) == 0;
  }
  if (data) XFree(data);
  return same;
}

/* The window of `pid` titled `title` from the window manager's list, if mapped. */
static Window find_window(Display* d, unsigned long pid, const char* title) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = NULL;
  Window found = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                         &type, &format, &n, &after, &data) != Success ||
      !data) {
    return 0;
  }
  Window* list = (Window*)data;
  for (unsigned long i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    if (cardinal(d, list[i], "_NET_WM_PID") != pid || !titled(d, list[i], title)) continue;
    if (XGetWindowAttributes(d, list[i], &a) && a.map_state == IsViewable && a.width > 0) found = list[i];
  }
  XFree(data);
  return found;
}

static int handler(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0; /* a window that went away meanwhile: try again */
}

/* The pixel at (x, y): read straight from a 32-bit picture (XGetPixel is slow enough to
 * coarsen the probe's steps). */
static unsigned long pixel(XImage* im, int x, int y) {
  if (im->bits_per_pixel == 32 && im->byte_order == LSBFirst) {
    const unsigned char* p = (const unsigned char*)im->data + (long)y * im->bytes_per_line + 4L * x;
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16;
  }
  return XGetPixel(im, x, y);
}

/* Luma of the 2 × 2 block at (x, y) of the half-size picture, as the figures were first read. */
static double luma(XImage* im, int x, int y) {
  double sum = 0;
  for (int dy = 0; dy < 2; dy++) {
    for (int dx = 0; dx < 2; dx++) {
      unsigned long p = pixel(im, 2 * x + dx, 2 * y + dy);
      double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      sum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
    }
  }
  return sum / 4;
}

/* The picture of the root window's rectangle, through shared memory when the server offers it
 * (a few milliseconds, against some 30 through the socket). Owned here: valid until the next
 * call. */
static XImage* grab(Display* d, int x, int y, int width, int height) {
  static XImage* image;
  static XShmSegmentInfo segment;
  static int shared = -1;
  if (shared < 0) shared = XShmQueryExtension(d) ? 1 : 0;
  if (image && (image->width != width || image->height != height)) {
    if (shared) {
      XShmDetach(d, &segment);
      XSync(d, False);
      shmdt(segment.shmaddr);
      image->data = NULL;
    }
    XDestroyImage(image);
    image = NULL;
  }
  if (!shared) {
    if (image) XDestroyImage(image);
    image = XGetImage(d, DefaultRootWindow(d), x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    return image;
  }
  if (!image) {
    Screen* screen = DefaultScreenOfDisplay(d);
    image = XShmCreateImage(d, DefaultVisualOfScreen(screen), (unsigned)DefaultDepthOfScreen(screen), ZPixmap, NULL,
                            &segment, (unsigned)width, (unsigned)height);
    if (!image) return NULL;
    segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
    segment.readOnly = False;
    XShmAttach(d, &segment);
    XSync(d, False);
    shmctl(segment.shmid, IPC_RMID, NULL); /* gone with the last detach, even if the probe is killed */
  }
  return XShmGetImage(d, DefaultRootWindow(d), image, x, y, AllPlanes) ? image : NULL;
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[3], "list") != 0 && strcmp(argv[3], "dark") != 0)) {
    fprintf(stderr, "usage: cantrela-screen-probe PID TITLE list|dark\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  unsigned long pid = strtoul(argv[1], NULL, 10);
  const char* title = argv[2];
  int want_list = strcmp(argv[3], "list") == 0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cantrela-screen-probe: no display\n");
    return 2;
  }
  XSetErrorHandler(handler);
  long long start = now_ns(), light_since = 0;
  int splash_seen = 0, fade_seen = 0;
  /* A short rest between pictures leaves the X server to the programs it watches. */
  const struct timespec pause = {0, 3000000};
  while (now_ns() - start < 120000000000LL) {
    Window w = find_window(d, pid, title);
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    if (!w || !XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
      nanosleep(&pause, NULL);
      continue;
    }
    nanosleep(&pause, NULL);
    long long at = now_ns();
    XImage* im = grab(d, x, y, a.width, a.height);
    if (!im) {
      nanosleep(&pause, NULL);
      continue;
    }
    int width = a.width / 2, height = a.height / 2;
    long light = 0, text = 0;
    for (int j = 0; j < height; j++) {
      for (int i = 0; i < width; i++) {
        double l = luma(im, i, j);
        if (l > 200) light++;
        if (l > 150 && j >= height / 5 && j < height * 7 / 10 && i >= width * 8 / 100 && i < width * 28 / 100) text++;
      }
    }
    int page_colour = (pixel(im, 0, 0) & 0xffffff) == 0x060810;
    int splash_colour = (pixel(im, a.width / 2, a.height * 3 / 4) & 0xffffff) == 0x060810;
    if (want_list && splash_colour) splash_seen = 1;
    if (want_list && splash_seen && !splash_colour && !fade_seen) {
      fade_seen = 1;
      printf("fade %lld\n", at);
    }
    if (light * 2 > (long)width * height) {
      if (!light_since) light_since = at;
    } else if (light_since) {
      printf("light %lld %lld\n", light_since, at);
      light_since = 0;
    }
    if (want_list ? text > 40 : (light == 0 && page_colour)) {
      printf("done %lld\n", at);
      XCloseDisplay(d);
      return 0;
    }
  }
  printf("timeout\n");
  XCloseDisplay(d);
  return 1;
}
