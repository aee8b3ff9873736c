// Mount table lines of /proc/<pid>/mountinfo.
//
//   std::vector<MountRecord> parse_mountinfo(std::string_view text);   // pure
//
// One record per well-formed line, in file order. Paths and the source have
// the kernel's octal escapes (\040 for a blank, \011, \012, \134) decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbel {

struct MountRecord {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;         // the path inside the file system that is mounted
  std::string mount_point;
  std::string fs_type;
  std::string source;       // "/dev/sda1", "tmpfs", "overlay", ...

  bool operator==(const MountRecord&) const = default;
};

std::vector<MountRecord> parse_mountinfo(std::string_view text);

// "\040" → " "; anything that is not a three-digit octal escape stays as written.
std::string decode_octal_escapes(std::string_view text);

}  // namespace orbel
