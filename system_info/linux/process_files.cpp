#include "process_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace orbel {
namespace {

int open_at(int dirfd, const char* rel) {
  int fd;
  do {
    fd = ::openat(dirfd, rel, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `cap` bytes or a short read; -1 on error. The /proc files read
// this way produce their whole text in one read, so a short read is the end,
// and skipping the read that would return 0 saves a syscall per file.
ssize_t read_full(int fd, char* buf, std::size_t cap) {
  std::size_t got = 0;
  while (got < cap) {
    const ssize_t n = ::read(fd, buf + got, cap - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<std::size_t>(n);
    if (n == 0 || got < cap) break;
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

PidPath::PidPath(std::uint32_t pid) {
  auto [end, ec] = std::to_chars(buf_, buf_ + 16, pid);
  (void)ec;  // a 32-bit number always fits in 16 characters
  *end++ = '/';
  prefix_len_ = static_cast<std::size_t>(end - buf_);
}

const char* PidPath::file(std::string_view name) {
  const std::size_t room = sizeof(buf_) - prefix_len_ - 1;
  const std::size_t len = name.size() < room ? name.size() : room;
  std::memcpy(buf_ + prefix_len_, name.data(), len);
  buf_[prefix_len_ + len] = '\0';
  return buf_;
}

std::optional<std::string_view> read_into(int dirfd, const char* rel, char* buf, std::size_t cap) {
  const int fd = open_at(dirfd, rel);
  if (fd < 0) return std::nullopt;
  const ssize_t n = read_full(fd, buf, cap);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string_view(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> read_whole(int dirfd, const char* rel) {
  const int fd = open_at(dirfd, rel);
  if (fd < 0) return std::nullopt;
  std::string out;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> read_link(int dirfd, const char* rel) {
  std::string out(256, '\0');
  while (true) {
    const ssize_t n = ::readlinkat(dirfd, rel, out.data(), out.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    if (out.size() >= (1u << 20)) return std::nullopt;  // no sane path is this long
    out.resize(out.size() * 4);
  }
}

}  // namespace orbel
