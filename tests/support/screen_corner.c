/* Watches a small rectangle of the X screen a few milliseconds apart, for scenarios that must
 * catch a picture shown for a frame or two (ImageMagick's `import` takes most of a second).
 *   cantrela-screen-corner X Y WIDTH HEIGHT
 * Prints "ready" once the first picture is read and "lit <ms>" once a picture is not black; reads
 * until standard input closes, then prints "samples N". Prints "dark <from_ms> <to_ms>" for every
 * stretch, after the first lit picture, in which no pixel of the rectangle had a channel above 6
 * (black); times in milliseconds since the start. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int dark(XImage* image, int width, int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      unsigned r = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      unsigned g = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      unsigned b = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      if (r > 6 || g > 6 || b > 6) return 0;
    }
  }
  return 1;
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
  setvbuf(stdout, NULL, _IOLBF, 0);
  Window root = DefaultRootWindow(display);
  double start = now_ms();
  long samples = 0;
  double dark_from = -1;
  int lit = 0;
  struct pollfd input = {.fd = 0, .events = POLLIN};
  for (;;) {
    XImage* image = XGetImage(display, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    double at = now_ms() - start;
    if (image) {
      int black = dark(image, width, height);
      XDestroyImage(image);
      if (samples++ == 0) printf("ready\n");
      if (!black && !lit) {
        lit = 1;
        printf("lit %.0f\n", at);
      }
      if (black && lit && dark_from < 0) dark_from = at;
      if (!black && dark_from >= 0) {
        printf("dark %.0f %.0f\n", dark_from, at);
        dark_from = -1;
      }
    }
    if (poll(&input, 1, 3) > 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  if (dark_from >= 0) printf("dark %.0f %.0f\n", dark_from, now_ms() - start);
  printf("samples %ld\n", samples);
  XCloseDisplay(display);
  return 0;
}
