#include "diskstats.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "folder_listing.h"
#include "text_file.h"

namespace orbel {

namespace {

constexpr std::uint64_t kSectorBytes = 512;

// "major minor name" and then the counters: 3 is sectors read, 7 sectors written.
constexpr std::size_t kSectorsRead = 2;
constexpr std::size_t kSectorsWritten = 6;
constexpr std::size_t kCountersNeeded = kSectorsWritten + 1;
// Field 13 of the line: the 10th counter, milliseconds spent doing I/O.
constexpr std::size_t kIoTicks = 9;

std::string_view next_word(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

bool is_virtual(std::string_view name) {
  return name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram");
}

}  // namespace

std::vector<DiskCounters> parse_diskstats(std::string_view text) {
  std::vector<DiskCounters> out;
  for (std::string_view line : sysread::Lines(text)) {
    DiskCounters d;
    const auto major = sysread::parse_u64(next_word(line));
    const auto minor = sysread::parse_u64(next_word(line));
    const std::string_view name = next_word(line);
    if (!major || !minor || *major > 0xFFFFFFFFu || *minor > 0xFFFFFFFFu || name.empty()) continue;
    std::array<std::uint64_t, kCountersNeeded> counters{};
    bool whole = true;
    for (std::uint64_t& counter : counters) {
      const auto value = sysread::parse_u64(next_word(line));
      if (!value) {
        whole = false;
        break;
      }
      counter = *value;
    }
    if (!whole) continue;
    // Counters 8 and 9 (ms writing, I/Os in flight) lead to io_ticks.
    std::optional<std::uint64_t> io_ms;
    for (std::size_t i = kCountersNeeded; i <= kIoTicks; ++i) {
      const auto value = sysread::parse_u64(next_word(line));
      if (!value) break;
      if (i == kIoTicks) io_ms = *value;
    }
    d.major = static_cast<unsigned>(*major);
    d.minor = static_cast<unsigned>(*minor);
    d.name = std::string(name);
    // The counters wrap as the kernel's unsigned long does; a product past
    // 64 bits wraps too, and the reader's deltas take that as a restart.
    d.read_bytes = counters[kSectorsRead] * kSectorBytes;
    d.written_bytes = counters[kSectorsWritten] * kSectorBytes;
    d.io_ms = io_ms;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DiskCounters> WholeDisks::keep_whole(std::vector<DiskCounters> devices) {
  decltype(known_) seen;
  std::vector<DiskCounters> out;
  for (DiskCounters& device : devices) {
    auto key = std::make_tuple(device.major, device.minor, device.name);
    const auto it = known_.find(key);
    const bool whole = it != known_.end() ? it->second : decide(device);
    seen.emplace(std::move(key), whole);
    if (whole) out.push_back(std::move(device));
  }
  known_ = std::move(seen);
  return out;
}

bool WholeDisks::decide(const DiskCounters& device) const {
  bool whole = false;
  // A name with a slash would reach outside /sys/block.
  if (!is_virtual(device.name) && device.name.find('/') == std::string::npos && device.name != "." &&
      device.name != "..") {
    const std::filesystem::path dir = block_ / device.name;
    struct stat st {};
    // Partitions are not listed in /sys/block, only their disks.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const FolderListing members = list_folder(AT_FDCWD, (dir / "slaves").c_str());
      whole = members.entries.empty();
    }
  }
  return whole;
}

}  // namespace orbel
