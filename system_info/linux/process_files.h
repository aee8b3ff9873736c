// Small helpers for the files under one /proc directory fd: the pid's path
// without formatting calls, and link targets. Files are read through
// machine_file.h.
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

// The target of a symbolic link, bytes as stored; nullopt when unreadable.
std::optional<std::string> read_link(int dirfd, const char* rel);

}  // namespace orbel
