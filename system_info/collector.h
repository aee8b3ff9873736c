// The one reader of the machine's per-second figures. A thread of its own
// reads the machine once a second, on one steady clock, and publishes the
// second as an immutable Frame; commands answer from the latest frame and
// never read the machine under a lock. What only a view needs is read while
// a command has asked for it within the last few seconds. Reads that can
// block in the kernel go through the read lane with the frame's deadline, so
// a stuck one leaves its figure as last read and the frame goes out on time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "frame.h"
#include "history.h"
#include "machine_provider.h"
#include "machine_roots.h"

namespace orbel {

class DevicesSource;

struct CollectorSources {
  // Memory, processors and processes; none reads none.
  std::unique_ptr<MachineProvider> machine;
  // Network interfaces and disks (the machine's own, as the provider's);
  // none reads none.
  std::optional<MachineRoots> machine_roots;
  // The adapters, the processor's temperature and fan: the machine's own in
  // the program, a fixture tree in end-to-end tests of the program; none
  // reads none.
  std::optional<MachineRoots> devices;
  // NVIDIA's management library for that driver's adapters, or none.
  std::optional<std::string> nvml_library;
};

class Collector {
 public:
  using FramePtr = std::shared_ptr<const Frame>;
  using FrameAnswer = std::function<void(const FramePtr&)>;

  // A kind of figure asked for this long ago is still read.
  static constexpr std::chrono::seconds kDemandWindow{3};
  // How long the reads of one frame may take before the frame goes out
  // with what has come back.
  static constexpr std::chrono::milliseconds kReadBudget{400};
  // At most this many answers wait for a frame; past it one is answered from
  // the latest frame at once.
  static constexpr std::size_t kMaxWaiting = 1000;
  // A part the latest frame lacks is read at once, in a frame of its own, when
  // the latest is older than this.
  static constexpr std::chrono::milliseconds kEarlyAfter{200};

  explicit Collector(CollectorSources sources, Clock clock = system_clock_time);
  // Stops the thread: wakes it and joins it (it never waits on a read longer
  // than one read's deadline).
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Starts the thread that reads a frame at once and then one a second.
  // Without it (a one-command tool), each call of when() reads a frame then.
  void start();
  bool running() const;
  // Wakes the thread and waits up to `grace` for its end; whether it ended.
  // (It never waits on a read past its deadline, so it ends soon after.)
  bool stop(std::chrono::milliseconds grace = kReadBudget + std::chrono::milliseconds(200));

  // Calls `answer` with the first frame that has `needs` and is newer than
  // `after_seq`: at once, on the calling thread, when the latest is; else on
  // the collector's thread when it publishes one, or with the latest frame
  // once `wait` has passed. Without a thread, reads one frame now.
  void when(unsigned needs, std::uint64_t after_seq, std::chrono::milliseconds wait, FrameAnswer answer);

  // For what a caller asks once a second (`caller` names it): each ask is
  // answered from a newer frame than the one before, waiting for the next
  // when the latest is the one it had and the next is nearly due, so an ask
  // a little early does not show the same second twice.
  void each_second(const std::string& caller, unsigned needs, FrameAnswer answer);

  // The latest frame; before the first, an empty frame of seq 0.
  FramePtr latest() const;

  // Transfers are read for these processes in the next frames (the rows an
  // answer showed), and the GPU figures of the `top` processes holding the
  // most memory with as many runners-up.
  void want_io(const std::vector<std::uint32_t>& pids);
  void want_top(std::size_t rows);

  // "history": the samples after `after`.
  std::string history(std::optional<std::uint64_t> after) const;
  HistoryRing ring() const;

  // The machine, for what reads nothing that changes by the second (identity
  // texts, listings, ending a process): the provider keeps no state for them.
  MachineProvider& machine();
  // What "devices" says of the devices beside their figures.
  DevicesSource& devices_source();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orbel
