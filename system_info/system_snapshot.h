// The service's one shared state of the machine, behind one lock. Every
// access is one short hold: take the lock, do one thing, release it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "machine_provider.h"

namespace orbel {

class SystemSnapshot {
 public:
  // Takes the machine and gives it a full refresh: memory, processors and
  // processes with every detail.
  explicit SystemSnapshot(std::unique_ptr<MachineProvider> machine);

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
};

}  // namespace orbel
