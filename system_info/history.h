// The machine's last ten minutes: one sample a second, taken by a thread of
// its own from start-up whatever the window shows, kept in a ring and
// answered by the "history" command.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine_roots.h"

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

// When a sample is taken: a monotonic time for the rates between samples,
// and the wall clock's time for the page.
struct HistoryTime {
  std::chrono::nanoseconds monotonic{0};
  std::uint64_t unix_ms = 0;
};
using HistoryClock = std::function<HistoryTime()>;
HistoryTime system_history_time();

struct HistorySources {
  // Processors, memory, network and disks.
  MachineRoots machine;
  // The adapters and the processor's temperature: the machine's own in the
  // program, a fixture tree in end-to-end tests of the program.
  MachineRoots devices;
  // NVIDIA's management library for that driver's adapters, or none.
  std::optional<std::string> nvml_library;
};

class HistorySampler {
 public:
  explicit HistorySampler(HistorySources sources, HistoryClock clock = system_history_time);
  // Ends the thread: wakes it and waits for it up to kStopGrace; a sample
  // still under way past that (a sysfs file that blocks) is left to end on
  // its own, with the state it uses.
  ~HistorySampler();
  HistorySampler(const HistorySampler&) = delete;
  HistorySampler& operator=(const HistorySampler&) = delete;

  static constexpr std::chrono::milliseconds kStopGrace{50};

  // Takes one sample now and keeps it.
  void sample();
  // Starts the thread that takes one sample at once and then one a second;
  // nothing when it runs already.
  void start();
  bool running() const;

  std::string answer(std::optional<std::uint64_t> after) const;
  // A copy of the ring, for tests and benchmarks.
  HistoryRing ring() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;  // guarded by the state's thread lock
};

}  // namespace orbel
