// An open directory of /proc or /sys, walked with plain POSIX calls: the
// sensor, fan, GPU and process walkers run every second or few, so no path
// objects and no stat per entry.
#pragma once

#include <dirent.h>

#include <memory>

namespace orbel {

struct DirectoryCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// Opens a directory without blocking (following the symlinks that
// /sys/class is made of); null when it cannot be opened or is none.
Directory open_directory_at(int parent_fd, const char* name);

}  // namespace orbel
