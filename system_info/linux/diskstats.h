// Bytes read and written by the machine's disks, from /proc/diskstats.
//
//   std::vector<DiskCounters> parse_diskstats(std::string_view text);   // pure
//   WholeDisks::keep_whole(devices)      // asks /sys/block once per device
//
// Only whole disks count, so no byte is counted twice: a partition's traffic
// is its disk's, and so is that of a device stacked on other block devices
// (LVM and encryption's dm-N, software RAID's mdN: its members are listed in
// /sys/block/NAME/slaves). Loop devices (files on some disk) and ram and zram
// devices (memory) are not disks at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orbel {

struct DiskCounters {
  unsigned major = 0;
  unsigned minor = 0;
  std::string name;
  std::uint64_t read_bytes = 0;     // sectors read × 512 (the kernel's unit, whatever the disk's)
  std::uint64_t written_bytes = 0;  // sectors written × 512
  // Milliseconds spent doing I/O (field 13, io_ticks); none on old kernels
  // whose lines stop before it.
  std::optional<std::uint64_t> io_ms;

  bool operator==(const DiskCounters&) const = default;
};

// Every well-formed line, in file order; a line with fewer than the ten
// counters that carry the sectors written is skipped.
std::vector<DiskCounters> parse_diskstats(std::string_view text);

// Which devices are whole disks, decided once per device (its numbers and
// name) and kept: a device replaced under the same name gets new numbers.
class WholeDisks {
 public:
  explicit WholeDisks(std::filesystem::path sys) : block_(std::move(sys) / "block") {}

  // The whole disks of `devices`, in their order. What is remembered is
  // only what this listing holds, so devices that come and go (loop devices
  // by the thousand) leave nothing behind.
  std::vector<DiskCounters> keep_whole(std::vector<DiskCounters> devices);

 private:
  bool decide(const DiskCounters& device) const;

  std::filesystem::path block_;
  std::map<std::tuple<unsigned, unsigned, std::string>, bool> known_;
};

}  // namespace orbel
