// "devices": each device the "Rendimiento" view lists, with what it is (a
// disk's model and size, an interface's kind and addresses, an adapter's
// name) beside its figures of the latest frame.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "command.h"
#include "machine_roots.h"

namespace orbel {

struct Frame;

class DevicesSource {
 public:
  // `roots`: where the disks and interfaces are described; none describes none.
  explicit DevicesSource(std::optional<MachineRoots> roots);
  ~DevicesSource();
  DevicesSource(const DevicesSource&) = delete;
  DevicesSource& operator=(const DevicesSource&) = delete;

  // Reads the facts of the devices `latest` holds on the read lane, waiting
  // until `deadline`; a read not back by then leaves the facts last read.
  void read(const Frame& latest, std::chrono::steady_clock::time_point deadline);

  // The answer, made from `frame` and the facts last read; always under 16 KiB.
  CommandAnswer answer(const Frame& frame) const;

  // The most of each list an answer holds.
  static constexpr std::size_t kMaxDisks = 16, kMaxInterfaces = 16, kMaxGpus = 4, kMaxVolumes = 8, kMaxAddresses = 8;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orbel
