/* What bench/main_thread.sh measures of a running program, and the sleeping
 * processes the benchmarks start (bench/lib.sh start_sleepers).
 *
 *   main_thread_probe runs PID SECONDS
 *       Samples the main thread's run time (/proc/PID/task/PID/schedstat)
 *       every millisecond for SECONDS and prints
 *       "longest_ms busy_percent p99_gap_ms", where a run is a stretch of
 *       samples in each of which the thread ran for at least half the
 *       interval, and its length is the run time summed over the stretch.
 *   main_thread_probe close WINDOW PID...
 *       Asks WINDOW to close as a window manager would (WM_DELETE_WINDOW) and
 *       prints "first_ms last_ms": the milliseconds until the first PID and
 *       until every PID has ended (a zombie counts as ended). Gives up after
 *       10 s and prints what it has, with -1 for a process still there.
 *   main_thread_probe sleepers N
 *       Starts N sleeping processes (a busy build machine's process count),
 *       prints "ready" once they exist, and on SIGTERM or SIGINT, or when its
 *       parent goes, ends and reaps them all.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int read_run_ns(const char* path, unsigned long long* ns) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  const int ok = fscanf(f, "%llu", ns) == 1;
  fclose(f);
  return ok;
}

/* Ended, or a zombie waiting for its parent. */
static int ended(long pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 1;
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* paren = strrchr(buf, ')');
  return paren && paren[1] == ' ' && (paren[2] == 'Z' || paren[2] == 'X');
}

static int cmp_double(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static int runs(long pid, double seconds) {
  char path[96];
  snprintf(path, sizeof path, "/proc/%ld/task/%ld/schedstat", pid, pid);
  unsigned long long prev_ns;
  if (!read_run_ns(path, &prev_ns)) {
    fprintf(stderr, "main_thread_probe: cannot read %s\n", path);
    return 1;
  }
  const double start = now_ms();
  double prev_ms = start, longest = 0, current = 0, total_run = 0;
  /* Gaps between the moments the thread was seen idle: how long a page
   * message waits at worst, roughly. */
  size_t cap = (size_t)(seconds * 1000) + 16, count = 0;
  double* gaps = malloc(cap * sizeof *gaps);
  double last_idle = start;
  const struct timespec tick = {0, 1000000};
  for (;;) {
    nanosleep(&tick, NULL);
    unsigned long long ns;
    if (!read_run_ns(path, &ns)) break; /* the program ended */
    const double t = now_ms();
    const double ran = (ns - prev_ns) / 1e6, wall = t - prev_ms;
    total_run += ran;
    if (ran >= wall / 2) {
      current += ran;
      if (current > longest) longest = current;
    } else {
      current = 0;
      if (count < cap) gaps[count++] = t - last_idle;
      last_idle = t;
    }
    prev_ns = ns;
    prev_ms = t;
    if (t - start >= seconds * 1000) break;
  }
  const double wall = prev_ms - start;
  qsort(gaps, count, sizeof *gaps, cmp_double);
  const double p99 = count ? gaps[(size_t)(count * 0.99 >= count ? count - 1 : count * 0.99)] : 0;
  printf("%.1f %.2f %.1f\n", longest, wall > 0 ? total_run / wall * 100 : 0, p99);
  free(gaps);
  return 0;
}

static int close_window(Window window, long* pids, int count) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "main_thread_probe: cannot open display\n");
    return 1;
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  const double start = now_ms();
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  double first = -1, last = -1;
  const struct timespec tick = {0, 1000000};
  while (now_ms() - start < 10000) {
    int left = 0;
    for (int i = 0; i < count; ++i) {
      if (pids[i] && ended(pids[i])) {
        pids[i] = 0;
        if (first < 0) first = now_ms() - start;
      }
      left += pids[i] != 0;
    }
    if (!left) {
      last = now_ms() - start;
      break;
    }
    nanosleep(&tick, NULL);
  }
  printf("%.0f %.0f\n", first, last);
  XCloseDisplay(display);
  return 0;
}

static volatile sig_atomic_t stopping = 0;
static void on_stop(int sig) {
  (void)sig;
  stopping = 1;
}

/* The children are reaped here before it ends: where the sandbox's init
 * reaps nothing, thousands of zombies would be left in every later count. */
static int sleepers(long count) {
  pid_t* children = calloc((size_t)(count > 0 ? count : 1), sizeof *children);
  long started = 0;
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &old);
  signal(SIGTERM, on_stop);
  signal(SIGINT, on_stop);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (; started < count; ++started) {
    const pid_t child = fork();
    if (child < 0) {
      fprintf(stderr, "main_thread_probe: fork failed after %ld processes: %s\n", started, strerror(errno));
      break;
    }
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
    children[started] = child;
  }
  printf("ready\n");
  fflush(stdout);
  while (!stopping) sigsuspend(&old);
  for (long i = 0; i < started; ++i) kill(children[i], SIGKILL);
  while (wait(NULL) > 0) {
  }
  free(children);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "sleepers") == 0) return sleepers(atol(argv[2]));
  if (argc == 4 && strcmp(argv[1], "runs") == 0) return runs(atol(argv[2]), atof(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "close") == 0) {
    long pids[64];
    int count = 0;
    for (int i = 3; i < argc && count < 64; ++i) pids[count++] = atol(argv[i]);
    return close_window((Window)strtoul(argv[2], NULL, 0), pids, count);
  }
  fprintf(stderr, "usage: main_thread_probe runs PID SECONDS | close WINDOW PID...\n");
  return 2;
}
