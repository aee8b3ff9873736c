/* A process whose command line cannot be read for a while: a read of
 * /proc/<its pid>/cmdline by any other process blocks in the kernel until
 * the hold is over, as it does on a process whose memory map is held by a
 * page fault on a stalled network or FUSE file system. bench/blocked_read.sh
 * uses it.
 *
 *   stuck_cmdline [SECONDS]        (default 40; at most 600)
 *
 * The kernel reads a command line with the owner's memory-map lock held for
 * reading (access_remote_vm), and a reader queues behind a writer waiting
 * for that lock. So:
 *   - a child serves a FUSE file system of one file, mounted in a mount
 *     namespace of this process's own (nobody else sees it, it goes with
 *     the process), and answers the first read of the file only after the
 *     hold;
 *   - the file is mapped and one thread reads the mapped page through
 *     /proc/self/mem: that fault reads the page from the file with the map
 *     lock held, waiting on the child;
 *   - a second thread maps a page: it waits for the lock as a writer, and
 *     from then on every reader of the map (cmdline, environ, maps, smaps)
 *     waits in the kernel, state D, until the child answers.
 * Simpler ways fail: pointing the argument area at a page registered with
 * userfaultfd makes the read fail at once (the command-line read may not
 * drop the map lock, which waiting on userfaultfd needs), and at a mapped
 * file, the read skips file-backed areas.
 *
 * Prints on stdout, a line each: its pid, "ready" once readers block,
 * "released" when the hold is over. The hold counts from the arming, just
 * before "ready". Ends 2 s
 * after the release; on SIGTERM, SIGINT or SIGHUP, or when its parent goes,
 * it releases at once and ends. Needs CAP_SYS_ADMIN (mount namespace, FUSE
 * mount) and /dev/fuse.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { FILE_NODE = 2, PAGE = 4096, BUFFER = 1 << 20 };

static int fail(const char* what) {
  fprintf(stderr, "stuck_cmdline: %s: %s\n", what, strerror(errno));
  return 1;
}

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

/* By the system call, not the vDSO: the vDSO's data page is mapped in by
 * a fault, which during the hold would wait for the map lock. */
static double now_s(void) {
  struct timespec t;
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* ---- The file system: one regular file "page" of one page. ---- */

static void reply(int fuse, uint64_t unique, int error, const void* body, size_t size) {
  struct fuse_out_header header = {.len = (uint32_t)(sizeof header + size), .error = -error, .unique = unique};
  struct iovec parts[2] = {{&header, sizeof header}, {(void*)body, size}};
  /* ENOENT: the request was interrupted meanwhile. Nothing to do. */
  if (writev(fuse, parts, body ? 2 : 1) < 0 && errno != ENOENT) perror("stuck_cmdline: fuse reply");
}

static void attributes(struct fuse_attr* attr, uint64_t node) {
  memset(attr, 0, sizeof *attr);
  attr->ino = node;
  attr->nlink = node == FUSE_ROOT_ID ? 2 : 1;
  attr->mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0444;
  attr->size = node == FUSE_ROOT_ID ? 0 : PAGE;
  attr->blocks = node == FUSE_ROOT_ID ? 0 : PAGE / 512;
  attr->blksize = PAGE;
}

/* Serves the mount on `fuse`. The first read of the file is answered only
 * `hold` seconds after it came (`came` gets a byte when it comes) or once
 * `control` reaches its end, and serving ends there. */
static int serve(int fuse, int control, int came, double hold) {
  static char buffer[BUFFER];
  uint64_t held = 0; /* the first read's request, answered at the release */
  uint32_t held_size = 0;
  double release_at = 0;
  for (;;) {
    int timeout_ms = -1;
    if (held) {
      const double left = release_at - now_s();
      if (left <= 0) break;
      timeout_ms = (int)(left * 1000) + 1;
    }
    struct pollfd fds[2] = {{.fd = fuse, .events = POLLIN}, {.fd = control, .events = POLLIN}};
    if (poll(fds, 2, timeout_ms) < 0) {
      if (errno == EINTR) continue;
      return fail("poll");
    }
    if (fds[1].revents) break; /* released early, or the owner is gone */
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t got = read(fuse, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
      if (errno == ENODEV) return 0; /* unmounted */
      return fail("read /dev/fuse");
    }
    const struct fuse_in_header* in = (const void*)buffer;
    const void* args = buffer + sizeof *in;
    switch (in->opcode) {
      case FUSE_INIT: {
        const struct fuse_init_in* init = args;
        struct fuse_init_out out = {
            .major = FUSE_KERNEL_VERSION,
            .minor = FUSE_KERNEL_MINOR_VERSION,
            .max_readahead = 0,
            .max_write = PAGE,
            .max_background = 1,
            .congestion_threshold = 1,
            .time_gran = 1,
        };
        (void)init;
        reply(fuse, in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_LOOKUP: {
        if (in->nodeid != FUSE_ROOT_ID || strcmp(args, "page") != 0) {
          reply(fuse, in->unique, ENOENT, NULL, 0);
          break;
        }
        struct fuse_entry_out out = {.nodeid = FILE_NODE, .entry_valid = 3600, .attr_valid = 3600};
        attributes(&out.attr, FILE_NODE);
        reply(fuse, in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR: {
        struct fuse_attr_out out = {.attr_valid = 3600};
        attributes(&out.attr, in->nodeid);
        reply(fuse, in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        /* FOPEN_KEEP_CACHE: the page, once answered, is read from memory. */
        struct fuse_open_out out = {.fh = 1, .open_flags = FOPEN_KEEP_CACHE};
        reply(fuse, in->unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_READ: {
        const struct fuse_read_in* read_in = args;
        if (!held) {
          held = in->unique;
          held_size = read_in->size < PAGE ? read_in->size : PAGE;
          release_at = now_s() + hold;
          const char byte = 1;
          if (write(came, &byte, 1) < 0) return fail("write");
          break;
        }
        static const char zeros[PAGE];
        const uint32_t size = read_in->offset >= PAGE ? 0 : PAGE - (uint32_t)read_in->offset;
        reply(fuse, in->unique, 0, zeros, size < read_in->size ? size : read_in->size);
        break;
      }
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break; /* no answer */
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
      case FUSE_FLUSH:
      case FUSE_DESTROY:
        reply(fuse, in->unique, 0, NULL, 0);
        break;
      default:
        reply(fuse, in->unique, ENOSYS, NULL, 0);
    }
  }
  if (held) {
    static const char zeros[PAGE];
    reply(fuse, held, 0, zeros, held_size);
  }
  return 0;
}

/* ---- The two threads that hold the map lock. ---- */

static char* mapped;       /* the file's page, never read before the hold */
static int self_memory;    /* /proc/self/mem */
static int reader_go[2];   /* one byte: read the page now */
static int writer_go[2];   /* one byte: map a page now */
static int reader_done[2]; /* one byte from the reader once its read returned */
static pid_t writer_tid;

/* A read through /proc/self/mem faults the page in with the map lock held
 * for reading, unlike a plain access, whose fault drops the lock to wait. */
static void* hold_reading(void* unused) {
  (void)unused;
  char byte;
  if (read(reader_go[0], &byte, 1) != 1) return NULL;
  if (pread(self_memory, &byte, 1, (off_t)(uintptr_t)mapped) < 0) {
    /* EIO when the file system went first: the hold is over all the same. */
  }
  const char one = 1;
  if (write(reader_done[1], &one, 1) < 0) perror("stuck_cmdline: write");
  return NULL;
}

static void* wait_writing(void* unused) {
  (void)unused;
  writer_tid = (pid_t)syscall(SYS_gettid);
  char byte;
  if (read(writer_go[0], &byte, 1) != 1) return NULL;
  void* page = mmap(NULL, PAGE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) munmap(page, PAGE);
  return NULL;
}

/* Makes this much of the main thread's stack exist before memory is
 * locked: growing the stack later would wait for the map lock too. */
static void reach_down_the_stack(void) {
  volatile char room[256 * 1024];
  for (size_t i = 0; i < sizeof room; i += PAGE) room[i] = 0;
}

/* The thread's state letter from /proc/self/task/TID/stat ('?' if unread).
 * That file is read without the map lock. */
static char thread_state(pid_t tid) {
  char path[64], line[512];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", (int)tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  const ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return '?';
  line[n] = 0;
  const char* paren = strrchr(line, ')');
  return paren && paren[1] == ' ' ? paren[2] : '?';
}

int main(int argc, char** argv) {
  const double hold = argc > 1 ? atof(argv[1]) : 40;
  if (argc > 2 || !(hold > 0 && hold <= 600)) {
    fprintf(stderr, "usage: stuck_cmdline [SECONDS]   (0 < SECONDS <= 600)\n");
    return 2;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, NULL);
  const int stop_fd = signalfd(-1, &stops, SFD_CLOEXEC);
  if (stop_fd < 0) return fail("signalfd");
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 0; /* the parent went before the death signal was set */

  /* A mount namespace of its own, propagating nothing back. */
  if (unshare(CLONE_NEWNS) != 0) return fail("unshare(CLONE_NEWNS)");
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) return fail("mount --make-rprivate /");
  /* The mount point lies on a tmpfs of the namespace: nothing is left
   * behind on the host's /tmp, however this process ends. */
  const char dir[] = "/tmp/stuck_cmdline";
  if (mount("stuck_cmdline", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) return fail("mount tmpfs");
  if (mkdir(dir, 0700) != 0) return fail("mkdir");
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return fail("/dev/fuse");
  char options[128];
  snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0", fuse);
  if (mount("stuck_cmdline", dir, "fuse", MS_NOSUID | MS_NODEV | MS_RDONLY, options) != 0) return fail("mount fuse");
  int control[2], came[2];
  if (pipe2(control, O_CLOEXEC) != 0 || pipe2(came, O_CLOEXEC) != 0) return fail("pipe");
  const pid_t server = fork();
  if (server < 0) return fail("fork");
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(control[1]);
    close(came[0]);
    _exit(serve(fuse, control[0], came[1], hold));
  }
  /* Only the server holds the device: when it ends, every waiting request
   * fails at once instead of waiting forever. */
  close(fuse);
  close(control[0]);
  close(came[1]);

  /* Both threads start waiting for their go, before memory is locked. */
  if (pipe2(reader_go, O_CLOEXEC) != 0 || pipe2(writer_go, O_CLOEXEC) != 0 || pipe2(reader_done, O_CLOEXEC) != 0)
    return fail("pipe");
  pthread_t reader, writer;
  if (pthread_create(&reader, NULL, hold_reading, NULL) != 0 || pthread_create(&writer, NULL, wait_writing, NULL) != 0)
    return fail("pthread_create");
  /* Every page this process touches during the hold is resident: a fault
   * on the map would wait like the readers. The file is mapped after it, so
   * that its page is not read in here. */
  printf("%ld\n", (long)getpid());
  fflush(stdout);
  reach_down_the_stack();
  if (mlockall(MCL_CURRENT) != 0) return fail("mlockall");
  self_memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (self_memory < 0) return fail("/proc/self/mem");
  char path[sizeof dir + 8];
  snprintf(path, sizeof path, "%s/page", dir);
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return fail("open the mounted file");
  mapped = mmap(NULL, PAGE, PROT_READ, MAP_PRIVATE, file, 0);
  if (mapped == MAP_FAILED) return fail("mmap the mounted file");

  const char one = 1;
  if (write(reader_go[1], &one, 1) != 1) return fail("write");
  int status = 1, stopped = 0;
  /* The reader's fault reaches the server... */
  struct pollfd first[2] = {{.fd = came[0], .events = POLLIN}, {.fd = stop_fd, .events = POLLIN}};
  if (poll(first, 2, 5000) <= 0 || !(first[0].revents & POLLIN)) {
    fprintf(stderr, "stuck_cmdline: the mapped page was not asked for within 5 s\n");
    goto release;
  }
  /* ...then the writer queues behind it. */
  if (write(writer_go[1], &one, 1) != 1) goto release;
  const double queued_by = now_s() + 2;
  while (thread_state(writer_tid) != 'D' && now_s() < queued_by) {
    const struct timespec tick = {0, 1000000};
    nanosleep(&tick, NULL);
  }
  if (thread_state(writer_tid) != 'D') {
    fprintf(stderr, "stuck_cmdline: the writer did not wait for the map lock\n");
    goto release;
  }
  say("ready");

  /* The server answers at the end of the hold; a stop answers at once. */
  struct pollfd wait_for[2] = {{.fd = reader_done[0], .events = POLLIN}, {.fd = stop_fd, .events = POLLIN}};
  for (;;) {
    if (poll(wait_for, 2, (int)(hold * 1000) + 5000) < 0 && errno == EINTR) continue;
    if (wait_for[1].revents) stopped = 1;
    break;
  }
  status = 0;
release:
  close(writer_go[1]); /* a writer never sent off returns */
  close(control[1]);   /* the server answers the held read and ends */
  waitpid(server, NULL, 0);
  pthread_join(reader, NULL);
  pthread_join(writer, NULL);
  say("released");
  if (status == 0 && !stopped) {
    struct pollfd stop = {.fd = stop_fd, .events = POLLIN};
    poll(&stop, 1, 2000);
  }
  return status;
}
