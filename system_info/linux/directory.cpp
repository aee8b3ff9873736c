/*
 * Opens a name under a parent descriptor as an owned stream.
 */
#include "directory.h"

#include <fcntl.h>
#include <unistd.h>

namespace orbel {

Directory open_directory_at(int parent_fd, const char* name) {
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  // fdopendir takes over fd only on success.
  if (d == nullptr) close(fd);
  return Directory(d);
}

}  // namespace orbel
