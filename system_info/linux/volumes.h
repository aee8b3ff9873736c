// The volume listing: one DiskEntry per mount path of each block-device file
// system, from <proc>/self/mountinfo and /sys/block.
//
//   std::vector<DiskEntry> list_volumes(const MachineRoots& roots,
//                                       const VolumeSpaceFn& space = statvfs_space);
//
// Kept: mounts whose source is a device under /dev, except loop, RAM, zram
// and optical (sr) devices and pseudo or image file systems (overlay,
// squashfs, tmpfs, ...). A path mounted over keeps only its top mount. A
// mount whose size cannot be read or is 0 is left out. A device mounted at two
// paths (bind mounts) gives two entries.
//   kind: <sys>/block/<whole disk>/queue/rotational 1 → HDD, 0 → SSD, else Unknown(-1).
//   is_removable: <sys>/block/<whole disk>/removable is 1.
//   name: the volume's label from <dev>/disk/by-label (udev's \xNN escapes
//         decoded); empty when it has none.
//   available_space: all free bytes (f_bfree), not only those a user may take.
// `space` is asked with the mount path as the kernel gives it, so tests can
// answer fixed sizes for a fixture tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.h"
#include "machine_roots.h"
#include "mountinfo.h"

namespace orbel {

struct VolumeSpace {
  std::uint64_t total = 0;  // bytes
  std::uint64_t free = 0;   // bytes, all of them
};

using VolumeSpaceFn = std::function<std::optional<VolumeSpace>(const std::string& mount_point)>;

// statvfs(2) on the path: f_blocks and f_bfree times the fragment size.
std::optional<VolumeSpace> statvfs_space(const std::string& mount_point);

std::vector<DiskEntry> list_volumes(const MachineRoots& roots,
                                    const VolumeSpaceFn& space = statvfs_space);

// The same volumes by the whole disk they are on ("sda" for /dev/sda2), for
// the "devices" answer: mount path, size and bytes in use.
struct DiskVolume {
  std::string disk;
  std::string mount;
  std::uint64_t size = 0;
  std::uint64_t used = 0;
};
std::vector<DiskVolume> list_disk_volumes(const MachineRoots& roots, const VolumeSpaceFn& space = statvfs_space);

// A machine tree's volume sizes, so that its answers do not depend on the
// machine that reads it: the file `kVolumeSizesFile` beside the tree's proc
// folder, one line per mount path, "<path> <total bytes> <free bytes>", the
// path with mountinfo's octal escapes ("\040" for a blank); '#' starts a
// comment. A path it does not list has no size. The file is read once.
inline constexpr const char* kVolumeSizesFile = "volume-sizes";
std::map<std::string, VolumeSpace> parse_volume_sizes(std::string_view text);
VolumeSpaceFn tree_volume_sizes(const MachineRoots& roots);

// Whether a mount is a block-device volume we list (before its size is known).
bool is_volume_mount(const MountRecord& mount);

// "sda2" → "sda", "nvme0n1p3" → "nvme0n1", "mmcblk0p1" → "mmcblk0"; a name
// without a partition suffix is answered as given.
std::string strip_partition_suffix(std::string_view name);

// udev's label encoding: "My\x20Disk" → "My Disk".
std::string decode_hex_escapes(std::string_view text);

}  // namespace orbel
