// Small helpers for reading files under one /proc directory fd: one openat,
// read(2) into the caller's buffer, close. Nothing here allocates on the hot
// path except the growing reads meant for command lines and environments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbel {

// "<pid>/<name>" relative to the /proc fd, built without formatting calls.
class PidPath {
 public:
  explicit PidPath(std::uint32_t pid);
  const char* file(std::string_view name);  // valid until the next call

 private:
  char buf_[64];
  std::size_t prefix_len_ = 0;
};

// Reads up to `cap` bytes of `rel` under `dirfd`. nullopt when the file cannot
// be opened or read (the process ended, or it belongs to someone else).
std::optional<std::string_view> read_into(int dirfd, const char* rel, char* buf, std::size_t cap);

// Reads the whole file, however long.
std::optional<std::string> read_whole(int dirfd, const char* rel);

// The target of a symbolic link, bytes as stored; nullopt when unreadable.
std::optional<std::string> read_link(int dirfd, const char* rel);

}  // namespace orbel
