/* Watches a small rectangle of the X screen a few milliseconds apart, for scenarios that must
 * catch a picture shown for a frame or two (ImageMagick's `import` takes most of a second).
 *   cantrela-screen-corner X Y WIDTH HEIGHT
 * Prints "ready" once the first picture is read and "lit <ms>" once a picture is not black; reads
 * until standard input closes, then prints "samples N". Prints "dark <from_ms> <to_ms>" for every
 * stretch, after the first lit picture, in which no pixel of the rectangle had a channel above 6
 * (black); times in milliseconds since the start. Prints "colour <ms> RRGGBB" whenever the
 * rectangle turns one colour (every pixel within 6 of the first on each channel) other than the
 * last one printed, and "mixed <ms>" whenever it stops being of one colour, so that a scenario
 * can tell which picture stood there when.
 *   cantrela-screen-corner X Y WIDTH HEIGHT RRGGBB
 * also prints "found <from_ms> <to_ms>" for every stretch in which some pixel of the rectangle was
 * within 6 of that colour on each channel (a window of that colour showing there, even under text).
 * Whatever the arguments, it prints "changed <from_ms> <to_ms>" for every stretch in which some pixel
 * of the rectangle was not within 6 of the same pixel of the first picture read: a scenario that
 * asks a part of the screen to stay as it was sees even one frame of something else. */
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

// The rectangle's colour as 0xRRGGBB when every pixel is within 6 of the first on each channel,
// else -1.
static long uniform(XImage* image, int width, int height) {
  unsigned long first = XGetPixel(image, 0, 0);
  unsigned r0 = (first & image->red_mask) >> __builtin_ctzl(image->red_mask);
  unsigned g0 = (first & image->green_mask) >> __builtin_ctzl(image->green_mask);
  unsigned b0 = (first & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      int r = (int)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      int g = (int)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      int b = (int)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
      if (abs(r - (int)r0) > 6 || abs(g - (int)g0) > 6 || abs(b - (int)b0) > 6) return -1;
    }
  }
  return (long)((r0 << 16) | (g0 << 8) | b0);
}

static int close_to(long a, long b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (abs((int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff)) > 6) return 0;
  }
  return 1;
}

// Whether some pixel is within 6 of `target` (0xRRGGBB) on each channel.
static int holds_colour(XImage* image, int width, int height, long target) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      long r = (long)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      long g = (long)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      long b = (long)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
      if (close_to((r << 16) | (g << 8) | b, target)) return 1;
    }
  }
  return 0;
}

// Whether some pixel differs by more than 6 on a channel from the same pixel of `first`.
static int differs(XImage* image, XImage* first, int width, int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned long p = XGetPixel(image, x, y), q = XGetPixel(first, x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        if (abs((int)((p >> shift) & 0xff) - (int)((q >> shift) & 0xff)) > 6) return 1;
      }
    }
  }
  return 0;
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
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [RRGGBB]\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  long target = argc == 6 ? strtol(argv[5], NULL, 16) : -1;
  double found_from = -1;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  Window root = DefaultRootWindow(display);
  double start = now_ms();
  long samples = 0;
  double dark_from = -1, changed_from = -1;
  XImage* first = NULL;
  int lit = 0;
  long colour = -2;  // the last printed: -1 mixed, -2 nothing yet
  struct pollfd input = {.fd = 0, .events = POLLIN};
  for (;;) {
    XImage* image = XGetImage(display, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    double at = now_ms() - start;
    if (image) {
      int black = dark(image, width, height);
      long now = uniform(image, width, height);
      int found = target >= 0 && holds_colour(image, width, height, target);
      int changed = first != NULL && differs(image, first, width, height);
      if (first == NULL) first = image;
      else XDestroyImage(image);
      if (changed && changed_from < 0) changed_from = at;
      if (!changed && changed_from >= 0) {
        printf("changed %.0f %.0f\n", changed_from, at);
        changed_from = -1;
      }
      if (now != colour && !(now >= 0 && colour >= 0 && close_to(now, colour))) {
        if (now < 0) printf("mixed %.0f\n", at);
        else printf("colour %.0f %06lx\n", at, (unsigned long)now);
        colour = now;
      }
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
      if (found && found_from < 0) found_from = at;
      if (!found && found_from >= 0) {
        printf("found %.0f %.0f\n", found_from, at);
        found_from = -1;
      }
    }
    if (poll(&input, 1, 3) > 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  if (dark_from >= 0) printf("dark %.0f %.0f\n", dark_from, now_ms() - start);
  if (found_from >= 0) printf("found %.0f %.0f\n", found_from, now_ms() - start);
  if (changed_from >= 0) printf("changed %.0f %.0f\n", changed_from, now_ms() - start);
  if (first) XDestroyImage(first);
  printf("samples %ld\n", samples);
  XCloseDisplay(display);
  return 0;
}
