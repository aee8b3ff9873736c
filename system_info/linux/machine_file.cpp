#include "machine_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fnmatch.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

namespace orbel {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until `cap` bytes or the end; -1 on error. With `short_is_end`, a
// short read counts as the end: the small /proc files of a process give their
// whole text in one read, and skipping the read that would return 0 saves a
// syscall per file. Larger procfs files come a page at a time, so they are
// read to the end.
ssize_t read_up_to(int fd, char* buf, std::size_t cap, bool short_is_end = false) {
  std::size_t got = 0;
  while (got < cap) {
    const ssize_t n = ::read(fd, buf + got, cap - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (short_is_end && got < cap) break;
  }
  return static_cast<ssize_t>(got);
}

int open_retrying(int dirfd, const char* rel, int flags) {
  int fd;
  do {
    fd = ::openat(dirfd, rel, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// Whether `dirfd` is a procfs or sysfs folder. Neither holds device nodes or
// FIFOs, so a file reached there without a link and without leaving the mount
// is the kernel's own regular file or a folder. The folder's file system says
// so itself: no tree made to look like /proc passes.
bool kernel_folder(int dirfd) {
  if (dirfd == AT_FDCWD) return false;
  struct statfs fs {};
  if (::fstatfs(dirfd, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// Opens `rel` under a kernel folder, refusing any link on the way (a
// process's fd/N, exe, root) and any other mount.
int open_without_links(int dirfd, const char* rel) {
  open_how how{};
  how.flags = kReadFlags | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

int regular_or_closed(int fd) {
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::atomic<bool> g_stall_armed{false};
std::mutex g_stall_mutex;
std::string g_stall_pattern;
std::chrono::milliseconds g_stall_hold{0};
std::atomic<std::size_t> g_stalls_begun{0};
std::atomic<std::size_t> g_stalls_now{0};

}  // namespace

std::string machine_file_path(int dirfd, const char* rel) {
  if (dirfd == AT_FDCWD || rel[0] == '/') return rel;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0) return rel;
  return std::string(target, static_cast<std::size_t>(n)) + "/" + rel;
}

namespace {

void stall_if_armed(int dirfd, const char* rel) {
  if (!g_stall_armed.load(std::memory_order_relaxed)) return;
  std::chrono::milliseconds hold{0};
  {
    const std::string path = machine_file_path(dirfd, rel);
    const std::lock_guard lock(g_stall_mutex);
    if (g_stall_pattern.empty() || ::fnmatch(g_stall_pattern.c_str(), path.c_str(), 0) != 0) return;
    hold = g_stall_hold;
  }
  ++g_stalls_now;
  ++g_stalls_begun;
  std::this_thread::sleep_for(hold);
  --g_stalls_now;
}

}  // namespace

void stall_machine_reads(std::string pattern, std::chrono::milliseconds hold) {
  const std::lock_guard lock(g_stall_mutex);
  g_stall_armed = !pattern.empty();
  g_stall_pattern = std::move(pattern);
  g_stall_hold = hold;
}

std::size_t machine_reads_stalled() { return g_stalls_begun.load(); }
std::size_t machine_reads_stalling() { return g_stalls_now.load(); }

int open_machine_file(int dirfd, const char* rel) {
  // The process table reads a handful of files per process every second:
  // under /proc they need no look before the open.
  if (kernel_folder(dirfd)) {
    const int fd = open_without_links(dirfd, rel);
    if (fd >= 0) return regular_or_closed(fd);
    if (errno == ENOENT) return -1;  // a process gone meanwhile, mostly
    // A link or another mount on the way, or no openat2 here: the careful way.
  }
  // Anywhere else the type is checked on an O_PATH descriptor, which opens
  // nothing: opening a device acts on it (a tape rewinds, a watchdog arms),
  // so a link to one must be refused before any open.
  const FdCloser path{open_retrying(dirfd, rel, O_PATH)};
  if (path.fd < 0) return -1;
  struct stat st {};
  if (::fstat(path.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Reopening through the descriptor reads the very file just checked, even
  // if the name is swapped for something else in between.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", path.fd);
  return open_retrying(AT_FDCWD, self, kReadFlags);
}

std::optional<MachineText> read_machine_text(int dirfd, const char* rel, std::size_t limit) {
  stall_if_armed(dirfd, rel);
  const FdCloser file{open_machine_file(dirfd, rel)};
  if (file.fd < 0) return std::nullopt;
  MachineText out;
  // procfs files report size 0, so grow as the text comes; one byte past the
  // bound tells a cut text from one that ends exactly there.
  std::size_t got = 0;
  std::size_t room = limit < 4096 ? limit + 1 : 4096;
  while (true) {
    out.text.resize(room);
    const ssize_t n = read_up_to(file.fd, out.text.data() + got, room - got);
    if (n < 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
    if (got < room || room > limit) break;
    room = room * 4 > limit ? limit + 1 : room * 4;
  }
  if (got > limit) {
    got = limit;
    out.cut = true;
  }
  out.text.resize(got);
  return out;
}

std::optional<std::string> read_machine_file_at(int dirfd, const char* rel, std::size_t limit) {
  auto read = read_machine_text(dirfd, rel, limit);
  if (!read) return std::nullopt;
  return std::move(read->text);
}

std::optional<std::string> read_machine_file(const std::filesystem::path& path, std::size_t limit) {
  return read_machine_file_at(AT_FDCWD, path.c_str(), limit);
}

bool is_kernel_folder(int dirfd) { return kernel_folder(dirfd); }

std::optional<std::string_view> read_kernel_file_into(int kernel_dirfd, const char* rel, char* buf, std::size_t cap) {
  stall_if_armed(kernel_dirfd, rel);
  const FdCloser file{open_without_links(kernel_dirfd, rel)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;  // a process gone meanwhile, mostly
    // A link or another mount on the way, or no openat2 here: the careful way.
    return read_machine_file_into(kernel_dirfd, rel, buf, cap);
  }
  const ssize_t n = read_up_to(file.fd, buf, cap, /*short_is_end=*/true);
  if (n < 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(n));
}

std::optional<std::string_view> reread_machine_file_into(int fd, int dirfd, const char* rel, char* buf,
                                                         std::size_t cap) {
  stall_if_armed(dirfd, rel);
  ssize_t n;
  do {
    n = ::pread(fd, buf, cap, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(n));
}

std::optional<std::string_view> read_machine_file_into(int dirfd, const char* rel, char* buf, std::size_t cap) {
  stall_if_armed(dirfd, rel);
  const FdCloser file{open_machine_file(dirfd, rel)};
  if (file.fd < 0) return std::nullopt;
  const ssize_t n = read_up_to(file.fd, buf, cap, /*short_is_end=*/true);
  if (n < 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(n));
}

}  // namespace orbel
