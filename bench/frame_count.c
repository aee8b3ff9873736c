// Counts the frames a window presents: bursts of X damage on it, an update
// being one burst however many rectangles it draws. Works for any X client,
// so the program and its peers are counted alike.
//
//   frame_count WINDOW_ID SECONDS   -> prints "frames per_second"
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

// Damage closer together than this belongs to one frame.
static const double kBurstGap = 0.008;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: frame_count WINDOW_ID SECONDS\n");
    return 2;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  double seconds = atof(argv[2]);
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "frame_count: cannot open display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(dpy, &event_base, &error_base)) {
    fprintf(stderr, "frame_count: no DAMAGE extension\n");
    return 1;
  }
  Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
  XSync(dpy, False);
  long frames = 0;
  double last = -1, end = now() + seconds;
  struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    double left = end - now();
    if (left <= 0) break;
    if (!XPending(dpy)) {
      poll(&fd, 1, (int)(left * 1000) + 1);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != event_base + XDamageNotify) continue;
    XDamageSubtract(dpy, damage, None, None);
    double t = now();
    if (last < 0 || t - last > kBurstGap) frames++;
    last = t;
  }
  printf("%ld %.2f\n", frames, frames / seconds);
  return 0;
}
