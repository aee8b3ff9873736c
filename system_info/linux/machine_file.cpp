#include "machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace

int open_machine_file(int dirfd, const char* rel) {
  // The type is checked on an O_PATH descriptor, which opens nothing: opening
  // a device acts on it (a tape rewinds, a watchdog arms), so a link to one
  // must be refused before any open.
  int path_fd;
  do {
    path_fd = ::openat(dirfd, rel, O_PATH | O_CLOEXEC);
  } while (path_fd < 0 && errno == EINTR);
  if (path_fd < 0) return -1;
  const FdCloser path{path_fd};
  struct stat st {};
  if (::fstat(path.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Reopening through the descriptor reads the very file just checked, even
  // if the name is swapped for something else in between.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", path.fd);
  int fd;
  do {
    fd = ::open(self, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::optional<MachineText> read_machine_text(int dirfd, const char* rel, std::size_t limit) {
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

std::optional<std::string_view> read_machine_file_into(int dirfd, const char* rel, char* buf, std::size_t cap) {
  const FdCloser file{open_machine_file(dirfd, rel)};
  if (file.fd < 0) return std::nullopt;
  const ssize_t n = read_up_to(file.fd, buf, cap, /*short_is_end=*/true);
  if (n < 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(n));
}

}  // namespace orbel
