// The floor every process walk is measured against: list /proc and read
// every process's stat once (open, read, close), nothing parsed or kept.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace orbel::bench {

inline std::size_t read_every_stat_once() {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  DIR* dir = ::fdopendir(::dup(proc));
  std::size_t bytes = 0;
  char path[300];
  char buf[4096];
  while (const dirent* ent = dir != nullptr ? ::readdir(dir) : nullptr) {
    if (ent->d_name[0] < '1' || ent->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "%s/stat", ent->d_name);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) bytes += static_cast<std::size_t>(n);
    ::close(fd);
  }
  if (dir != nullptr) ::closedir(dir);
  ::close(proc);
  return bytes;
}

}  // namespace orbel::bench
