/*
 * Lists the mounted disk volumes with their sizes, and traces each one back to the physical disk
 * that holds it. visit_volumes does the shared work: it parses mountinfo, drops covered mounts and
 * those that are not volumes, asks the given space function for sizes, then resolves the device
 * and its whole disk. list_volumes and list_disk_volumes only shape what it passes them. Sizes
 * come through a function, so they can be asked of the running system with statvfs_space or taken
 * from a file with tree_volume_sizes.
 */
#include "volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <system_error>

#include "hex.h"
#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The kernel's name of the device behind a mount, e.g. "sda2" or "dm-0".
std::string device_name(const MachineRoots& roots, const MountRecord& mount) {
  std::error_code ec;
  // Relies on is_volume_mount having passed: it guarantees the "/dev/" prefix and at least one
  // character after it.
  const fs::path relative = fs::path(mount.source.substr(5));  // after "/dev/"
  const fs::path under_dev = roots.dev / relative;
  // /dev/mapper/x and /dev/disk/by-*/x are links to the real node.
  if (fs::is_symlink(under_dev, ec)) {
    // A relative target is resolved against the link's own folder: "mapper/root" pointing to
    // "../dm-0" becomes "mapper/../dm-0", which normalizes to "dm-0".
    const fs::path target = fs::read_symlink(under_dev, ec);
    if (!ec) return (relative.parent_path() / target).lexically_normal().filename().string();
  }
  std::string name = relative.filename().string();
  if (fs::exists(roots.sys / "class/block" / name, ec)) return name;
  // "/dev/root" and the like name no node; the device number does.
  const fs::path by_number =
      roots.sys / "dev/block" / (std::to_string(mount.major) + ":" + std::to_string(mount.minor));
  const fs::path real = fs::canonical(by_number, ec);
  if (!ec) return real.filename().string();
  // Nothing in sysfs confirmed the name, so the one from the mount source is the last resort.
  return name;
}

// The whole disk a device belongs to: itself, or a partition's parent.
std::string whole_disk(const MachineRoots& roots, const std::string& device) {
  std::error_code ec;
  const fs::path node = roots.sys / "class/block" / device;
  // The kernel puts a "partition" file only in a partition's folder. Without it a known device is
  // its own disk, and an unknown one can be judged by its name alone.
  if (!fs::exists(node / "partition", ec)) {
    if (fs::exists(node, ec)) return device;
    return strip_partition_suffix(device);
  }
  // The class/block entry is a link into the device tree, and canonical follows it before applying
  // "..": for sda2 that leads to the folder of sda. The "queue" check confirms that the parent is
  // a disk.
  const fs::path parent = fs::canonical(node / "..", ec);
  if (!ec && fs::exists(parent / "queue", ec)) return parent.filename().string();
  return strip_partition_suffix(device);
}

std::map<std::string, std::string> labels_by_device(const MachineRoots& roots) {
  std::map<std::string, std::string> labels;
  std::error_code ec;
  std::vector<fs::path> links;
  for (fs::directory_iterator it(roots.dev / "disk/by-label", ec), end; !ec && it != end;
       it.increment(ec)) {
    links.push_back(it->path());
  }
  // emplace below keeps the first label for a device, so sorting makes the choice between two
  // labels independent of directory order.
  std::sort(links.begin(), links.end());
  for (const auto& link : links) {
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) continue;
    labels.emplace(target.filename().string(), decode_hex_escapes(link.filename().string()));
  }
  return labels;
}

DiskType disk_kind(const fs::path& disk_dir) {
  const auto rotational = sysread::read_attribute(disk_dir / "queue/rotational");
  if (rotational == "1") return DiskType::hdd();
  if (rotational == "0") return DiskType::ssd();
  // An unreadable attribute is nullopt, which equals neither string, and so ends up here.
  return DiskType::unknown(-1);
}

}  // namespace

std::optional<VolumeSpace> statvfs_space(const std::string& mount_point) {
  struct statvfs st {};
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; f_bsize stands in when that is zero. 1000 blocks of
  // 4096 bytes make 4096000 bytes.
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  return VolumeSpace{sysread::saturating_mul(st.f_blocks, unit),
                     sysread::saturating_mul(st.f_bfree, unit)};
}

// Reads lines of the form "path total free". In "/data 1000 400" the last blank is at 10 and the
// one before at 5, so the total is the 4 characters from 6. Lines that do not parse are skipped,
// and for a repeated path the first line counts.
std::map<std::string, VolumeSpace> parse_volume_sizes(std::string_view text) {
  std::map<std::string, VolumeSpace> sizes;
  for (std::string_view raw : sysread::Lines(text)) {
    std::string_view line = sysread::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // The path may not hold a blank (it is escaped), so the last two fields are the figures.
    const auto second = line.rfind(' ');
    if (second == std::string_view::npos) continue;
    const auto first = line.substr(0, second).rfind(' ');
    if (first == std::string_view::npos) continue;
    const auto total = sysread::parse_u64(line.substr(first + 1, second - first - 1));
    const auto free = sysread::parse_u64(line.substr(second + 1));
    const std::string_view path = sysread::trim(line.substr(0, first));
    if (!total || !free || path.empty()) continue;
    sizes.emplace(decode_octal_escapes(path), VolumeSpace{*total, *free});
  }
  return sizes;
}

// The file is read once, here; copies of the returned function share the one map. If the file
// cannot be read the map is empty, each lookup gives nullopt and no volume is listed.
VolumeSpaceFn tree_volume_sizes(const MachineRoots& roots) {
  const auto text = read_machine_file(roots.proc.parent_path() / kVolumeSizesFile, kTableLimit);
  auto sizes = std::make_shared<const std::map<std::string, VolumeSpace>>(
      text ? parse_volume_sizes(*text) : std::map<std::string, VolumeSpace>{});
  return [sizes](const std::string& mount_point) -> std::optional<VolumeSpace> {
    const auto it = sizes->find(mount_point);
    if (it == sizes->end()) return std::nullopt;
    return it->second;
  };
}

bool is_volume_mount(const MountRecord& mount) {
  if (!std::string_view(mount.source).starts_with("/dev/") || mount.source.size() <= 5) return false;
  static constexpr std::array<std::string_view, 12> kNotVolumes = {
      "overlay", "squashfs", "tmpfs",   "devtmpfs", "ramfs", "proc",
      "sysfs",   "devpts",   "iso9660", "udf",      "erofs", "cramfs"};
  if (std::find(kNotVolumes.begin(), kNotVolumes.end(), mount.fs_type) != kNotVolumes.end()) {
    return false;
  }
  // Judged by the last path component, so the folder under /dev does not matter.
  const std::string_view device = std::string_view(mount.source).substr(mount.source.rfind('/') + 1);
  for (std::string_view prefix : {"loop", "ram", "zram", "sr"}) {
    // The digit keeps the match to numbered devices: "loop0" and "sr0" are refused, while a name
    // that merely begins with those letters is not.
    if (device.starts_with(prefix) && device.size() > prefix.size() &&
        is_digit(device[prefix.size()])) {
      return false;
    }
  }
  return true;
}

std::string strip_partition_suffix(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && is_digit(name[end - 1])) --end;
  // No trailing digits means no partition number. The lower bound of 2 keeps name[end - 2] below
  // within the text.
  if (end == name.size() || end < 2) return std::string(name);
  // nvme0n1p3, mmcblk0p1: a "p" between the disk's number and the partition's.
  if (name[end - 1] == 'p' && is_digit(name[end - 2])) return std::string(name.substr(0, end - 1));
  // sda2, vdb1, xvda3: letters name the disk, digits the partition. Names such
  // as md0, dm-0 or nvme0n1 are whole devices.
  for (std::string_view prefix : {"sd", "hd", "vd", "xvd"}) {
    if (name.starts_with(prefix) && name[end - 1] >= 'a' && name[end - 1] <= 'z') {
      return std::string(name.substr(0, end));
    }
  }
  return std::string(name);
}

// Turns each \xNN into its byte: "My\x20Disk" gives 2 * 16 + 0 = 32, a space. An incomplete or
// invalid escape is copied as it stands.
std::string decode_hex_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
        hex_digit(text[i + 3]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// Each listed volume with its size and the whole disk it is on, as the
// listing's rules keep them.
void visit_volumes(const MachineRoots& roots, const VolumeSpaceFn& space,
                   const std::function<void(const MountRecord&, const std::string& device, const std::string& disk,
                                            const VolumeSpace&)>& visit) {
  const auto text = read_machine_file(roots.proc / "self/mountinfo", kTableLimit);
  if (!text) return;
  const std::vector<MountRecord> mounts = parse_mountinfo(*text);

  // A path mounted over shows only its top mount: the last line naming it.
  std::map<std::string_view, std::size_t> top;
  // The keys are views into the strings of mounts, which must therefore stay unchanged while the
  // map is in use. Later lines overwrite earlier ones, and mounts that are not volumes count too,
  // so a tmpfs over a disk's mount point hides the disk.
  for (std::size_t i = 0; i < mounts.size(); ++i) top[mounts[i].mount_point] = i;

  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const MountRecord& mount = mounts[i];
    const bool covered = top[mount.mount_point] != i;
    if (covered || !is_volume_mount(mount)) continue;
    const auto size = space ? space(mount.mount_point) : std::nullopt;
    // An empty space function, a failed query and a size of zero all leave the volume out, before
    // any device lookup is made.
    if (!size || size->total == 0) continue;
    const std::string device = device_name(roots, mount);
    visit(mount, device, whole_disk(roots, device), *size);
  }
}

}  // namespace

std::vector<DiskEntry> list_volumes(const MachineRoots& roots, const VolumeSpaceFn& space) {
  std::vector<DiskEntry> disks;
  std::optional<std::map<std::string, std::string>> labels;
  visit_volumes(roots, space, [&](const MountRecord& mount, const std::string& device, const std::string& disk,
                                  const VolumeSpace& size) {
    // Labels are read at the first volume that is kept, and then serve the rest of this listing.
    if (!labels) labels = labels_by_device(roots);
    const fs::path disk_dir = roots.sys / "block" / disk;
    DiskEntry entry;
    entry.kind = disk_kind(disk_dir);
    if (const auto label = labels->find(device); label != labels->end()) entry.name = label->second;
    entry.file_system = mount.fs_type;
    entry.mount_point = mount.mount_point;
    entry.total_space = size.total;
    // Held at the total, so that free space never exceeds the size of the volume.
    entry.available_space = std::min(size.free, size.total);
    entry.is_removable = sysread::read_attribute(disk_dir / "removable") == "1";
    disks.push_back(std::move(entry));
  });
  return disks;
}

std::vector<DiskVolume> list_disk_volumes(const MachineRoots& roots, const VolumeSpaceFn& space) {
  std::vector<DiskVolume> volumes;
  visit_volumes(roots, space, [&](const MountRecord& mount, const std::string&, const std::string& disk,
                                  const VolumeSpace& size) {
    // The fields are unsigned, so free is capped before subtracting: with total 100 and free 120,
    // used is 0 instead of wrapping to a huge number.
    volumes.push_back({disk, mount.mount_point, size.total, size.total - std::min(size.free, size.total)});
  });
  return volumes;
}

}  // namespace orbel
