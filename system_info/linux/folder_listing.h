// What a sysfs folder holds, as a cheap test of whether it changed: one
// getdents walk, no file opened. sysfs gives every new entry a new inode
// number (a device removed and plugged in again at the same address comes
// back under another), so two equal listings mean nothing was added, removed
// or replaced in between.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orbel {

struct FolderEntry {
  std::string name;
  ino_t inode = 0;
  bool operator==(const FolderEntry&) const = default;
};

struct FolderListing {
  enum class Status {
    Listed,
    Missing,     // the folder is not there (a machine without that bus or class)
    Unreadable,  // it is there but could not be opened or listed
  };
  Status status = Status::Missing;
  int error = 0;                     // errno of an Unreadable listing
  std::vector<FolderEntry> entries;  // by name; "." and ".." left out
  bool operator==(const FolderListing&) const = default;
};

// Lists `path` (relative to `parent_fd`, or a path of its own with
// AT_FDCWD), without blocking.
FolderListing list_folder(int parent_fd, const char* path);

}  // namespace orbel
