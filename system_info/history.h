// The machine's last ten minutes: one sample a second, from the collector's
// frames from start-up whatever the window shows, kept in a ring and
// answered by the "history" command.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orbel {

// A share in tenths of a percent, so a processor's figure takes two bytes:
// a machine of 256 logical processors keeps its ten minutes in about 400 KB.
using Permille = std::uint16_t;
inline constexpr Permille kNoShare = std::numeric_limits<Permille>::max();

struct HistorySample {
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

 private:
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
