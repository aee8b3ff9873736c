/*
 * Turns one pass over a folder into a name-sorted snapshot that can be compared with ==, with any
 * failure carried in its status and errno.
 */
#include "folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orbel {

FolderListing list_folder(int parent_fd, const char* path) {
  FolderListing listing;
  const int fd = openat(parent_fd, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    listing.status = errno == ENOENT ? FolderListing::Status::Missing : FolderListing::Status::Unreadable;
    listing.error = errno == ENOENT ? 0 : errno;
    return listing;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    listing.status = FolderListing::Status::Unreadable;
    // Saved before close(), which may change errno. The descriptor is still ours here; after a
    // successful fdopendir, closedir closes it.
    listing.error = errno;
    close(fd);
    return listing;
  }
  listing.status = FolderListing::Status::Listed;
  for (;;) {
    // readdir returns null both at the end and on an error, and only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    const dirent* e = readdir(dir);
    if (e == nullptr) {
      // A listing cut short by an error says nothing about what is there.
      if (errno != 0) {
        listing.status = FolderListing::Status::Unreadable;
        listing.error = errno;
        listing.entries.clear();
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    listing.entries.push_back({e->d_name, e->d_ino});
  }
  closedir(dir);
  // readdir promises no order, and operator== compares entries position by position.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return listing;
}

}  // namespace orbel
