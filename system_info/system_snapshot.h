// The service's one shared state of the machine, behind one lock. Every
// access is one short hold: take the lock, do one thing, release it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "machine_provider.h"

namespace orbel {

// The parts of the snapshot that keep state between commands.
enum class SnapshotPart : unsigned {
  Memory = 1,
  Processors = 2,
  Processes = 4,
};

// When the snapshot first reads the machine.
enum class SnapshotStart {
  // Every part at once, when the snapshot is made: the program.
  Full,
  // Each part the first time a command needs it: a one-command tool reads
  // only what its command touches.
  OnDemand,
};

class SystemSnapshot {
 public:
  // Takes the machine and, for SnapshotStart::Full, gives it a full refresh:
  // memory, processors and processes with every detail.
  explicit SystemSnapshot(std::unique_ptr<MachineProvider> machine, SnapshotStart start = SnapshotStart::Full);

  // Gives each of `parts` (SnapshotPart bits) not read yet the refresh it
  // would have had at the start, in the start's order.
  void ensure(unsigned parts);

  SystemSnapshot(const SystemSnapshot&) = delete;
  SystemSnapshot& operator=(const SystemSnapshot&) = delete;

  // Runs `f(machine)` under the lock and returns what it returns. Keep `f`
  // short: copy figures out, write them elsewhere.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::forward<F>(f)(*machine_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<MachineProvider> machine_;
  unsigned started_ = 0;  // SnapshotPart bits read at least once
};

}  // namespace orbel
