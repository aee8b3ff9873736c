// The machine's last ten minutes: one sample a second, from the collector's
// frames from start-up whatever the window shows, kept in a ring and
// answered by the "history" command.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// A share in tenths of a percent, so a processor's figure takes two bytes:
// a machine of 256 logical processors keeps its ten minutes in about 400 KB.
using Permille = std::uint16_t;
inline constexpr Permille kNoShare = std::numeric_limits<Permille>::max();

// Rates and percents of the devices as floats (a graph shows three digits),
// NaN where there is no figure; names in the ring's table by series id, so
// a second of 16 disks, 16 interfaces and 4 adapters takes a few hundred
// bytes and no allocation.
inline constexpr float kNoFigure = std::numeric_limits<float>::quiet_NaN();
inline constexpr std::uint64_t kNoBytes = std::numeric_limits<std::uint64_t>::max();

struct HistoryDisk {
  std::uint32_t id = 0;  // 0: "other", the disks past the first kDisks summed
  float read = kNoFigure, written = kNoFigure;
  Permille busy = kNoShare;
};

struct HistoryInterface {
  std::uint32_t id = 0;  // 0: "other"
  float received = kNoFigure, sent = kNoFigure;
};

struct HistoryGpu {
  std::uint32_t id = 0;
  float usage = kNoFigure;
  std::uint64_t memory_used = kNoBytes;
  std::array<Permille, 5> engines{kNoShare, kNoShare, kNoShare, kNoShare, kNoShare};
  bool has_engines = false;
};

struct HistoryLeader {
  std::uint32_t pid = 0;
  float value = 0;
  std::uint64_t start_ticks = 0;
  std::array<char, 24> name{};  // comm fits; a longer (completed) name is cut
};

struct HistorySample {
  static constexpr std::size_t kDisks = 16, kInterfaces = 16, kGpus = 4, kLeaders = 5;

  std::uint64_t seq = 0;   // 1, 2, 3, ... from start-up
  std::uint64_t time = 0;  // Unix time in milliseconds
  Permille cpu_total = kNoShare;
  std::vector<Permille> per_cpu;  // by kernel number; kNoShare where there is no figure
  std::uint64_t memory_used = 0;
  std::uint64_t memory_total = 0;
  std::uint64_t swap_used = 0;
  std::uint64_t swap_total = 0;
  // Bytes a second since the sample before; nothing in the first.
  std::optional<double> received;
  std::optional<double> sent;
  std::optional<double> read;
  std::optional<double> written;
  std::optional<float> gpu_usage;  // percent
  std::optional<std::uint64_t> gpu_memory_used;
  std::optional<float> temperature;  // °C

  // The memory's make-up (kNoBytes: not reported).
  std::uint64_t memory_available = 0;
  std::uint64_t memory_cached = kNoBytes, memory_buffers = kNoBytes, memory_shared = kNoBytes;

  // The first kDisks (kInterfaces) by name, then "other" when there are more.
  std::uint8_t disk_count = 0, interface_count = 0, gpu_count = 0;
  std::array<HistoryDisk, kDisks + 1> disks{};
  std::array<HistoryInterface, kInterfaces + 1> interfaces{};
  std::array<HistoryGpu, kGpus> gpus{};
  // cpu, memory, disk, gpu
  std::array<std::uint8_t, 4> leader_count{};
  std::array<std::array<HistoryLeader, kLeaders>, 4> leaders{};

  // The names of the series this sample holds; the ring takes them into its
  // table when the sample is pushed.
  std::vector<std::pair<std::uint32_t, std::string>> names;
};

// The last `capacity` samples, oldest overwritten first.
class HistoryRing {
 public:
  static constexpr std::size_t kCapacity = 600;

  explicit HistoryRing(std::size_t capacity = kCapacity);

  void push(HistorySample sample);
  std::size_t size() const { return size_; }
  // The newest sample's seq; 0 when there is none.
  std::uint64_t newest_seq() const;
  // Shows `visit` every kept sample with seq > `after`, oldest first; every
  // kept sample when `after` is absent or beyond the newest (a number from
  // before a restart of the program).
  void visit_after(std::optional<std::uint64_t> after, const std::function<void(const HistorySample&)>& visit) const;
  // What the kept samples take, their processor lists included.
  std::size_t memory_bytes() const;
  // The name of a series a kept sample holds; "other" for id 0.
  std::string_view name_of(std::uint32_t id) const;

 private:
  struct Named {
    std::string name;
    std::size_t samples = 0;  // kept samples holding the series
  };
  void hold(const HistorySample& s, int by);
  std::map<std::uint32_t, Named> names_;
  std::vector<HistorySample> slots_;
  std::size_t capacity_;
  std::size_t start_ = 0;  // the oldest
  std::size_t size_ = 0;
};

// {"next": N, "samples": [...]}, the answer of "history".
std::string history_json(const HistoryRing& ring, std::optional<std::uint64_t> after);

struct Frame;
// The sample of one frame: what the frame held, as the ring keeps it. The
// first frame's shares (measured since boot) are left out.
HistorySample history_sample(const Frame& frame);

}  // namespace orbel
