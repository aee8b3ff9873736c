/*
 * Builds per-process paths in a fixed buffer and reads link targets whose length is not known
 * beforehand.
 */
#include "process_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace orbel {

PidPath::PidPath(std::uint32_t pid) {
  auto [end, ec] = std::to_chars(buf_, buf_ + 16, pid);
  (void)ec;  // a 32-bit number always fits in 16 characters
  *end++ = '/';
  prefix_len_ = static_cast<std::size_t>(end - buf_);
}

const char* PidPath::file(std::string_view name) {
  // One byte is kept for the terminator, and a longer name is cut: pid 4242 takes 5 bytes, leaving
  // 64 - 5 - 1 = 58.
  const std::size_t room = sizeof(buf_) - prefix_len_ - 1;
  const std::size_t len = name.size() < room ? name.size() : room;
  std::memcpy(buf_ + prefix_len_, name.data(), len);
  buf_[prefix_len_ + len] = '\0';
  return buf_;
}

std::optional<std::string> read_link(int dirfd, const char* rel) {
  std::string out(256, '\0');
  while (true) {
    const ssize_t n = ::readlinkat(dirfd, rel, out.data(), out.size());
    if (n < 0) return std::nullopt;
    // readlinkat cuts silently, so a completely filled buffer may hold a partial target and is
    // retried four times larger.
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    if (out.size() >= (1u << 20)) return std::nullopt;  // no sane path is this long
    out.resize(out.size() * 4);
  }
}

}  // namespace orbel
