/*
 * Gives each part of the machine its first refresh, all at construction or each on first need, and
 * remembers the parts read in `started_`, under the mutex that `with` also takes.
 */
#include "system_snapshot.h"

namespace orbel {

namespace {
constexpr unsigned kEveryPart = static_cast<unsigned>(SnapshotPart::Memory) |
                                static_cast<unsigned>(SnapshotPart::Processors) |
                                static_cast<unsigned>(SnapshotPart::Processes);
}  // namespace

SystemSnapshot::SystemSnapshot(std::unique_ptr<MachineProvider> machine, SnapshotStart start)
    : machine_(std::move(machine)) {
  if (start == SnapshotStart::Full) ensure(kEveryPart);
}

void SystemSnapshot::ensure(unsigned parts) {
  std::lock_guard<std::mutex> hold(mutex_);
  // With `started_` 1 and `parts` 5, `missing` is 4: only the processes are read.
  const unsigned missing = parts & ~started_;
  if (missing & static_cast<unsigned>(SnapshotPart::Memory)) machine_->refresh_memory();
  if (missing & static_cast<unsigned>(SnapshotPart::Processors)) machine_->refresh_processors();
  if (missing & static_cast<unsigned>(SnapshotPart::Processes)) machine_->refresh_processes(ProcessRefresh::Everything);
  started_ |= missing;
}

}  // namespace orbel
