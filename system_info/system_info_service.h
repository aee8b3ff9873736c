// The plug-in "system-info": the commands of the table in
// system_info_service.cpp (one row each). Every per-second figure is answered
// from the collector's latest frame; the listings and identity texts are read
// when asked, on the read lane with a deadline. No command holds a lock
// across a read of the machine.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "collector.h"
#include "command.h"

namespace orbel {

// Whether the collector reads on a thread of its own.
enum class SnapshotStart {
  // A frame a second from the start: the program.
  Full,
  // A frame each time a command asks: a one-command tool reads the machine
  // when it asks, and `--every` measures between its asks.
  OnDemand,
};

class SystemInfoService : public Plugin {
 public:
  // Answers from `collector` (whose thread the caller starts or not).
  explicit SystemInfoService(std::shared_ptr<Collector> collector);
  // A collector of its own over `machine` (its roots for network and disks,
  // its devices none), started as `start` says.
  explicit SystemInfoService(std::unique_ptr<MachineProvider> machine, SnapshotStart start = SnapshotStart::Full);

  // Arguments are ignored but by our own commands: "top_processes", whose one
  // argument, "count", says how many rows (3 when absent), "process_list"
  // (sort, descending, filter, offset, limit), "end_process" (pid,
  // start_ticks, force) and "history", whose "after" is the last sequence
  // number the caller has; names are matched exactly (case counts). An
  // answer made from a frame may come later, from the collector's thread.
  void handle(std::string_view command, const CommandArgs& args, Responder respond) override;

  // Every command name it answers, "debug" included.
  static std::vector<std::string_view> command_names();

  static constexpr std::string_view kDebugAnswer = R"({"Unknown":16})";

  // How long a listing or an identity text is awaited on the read lane.
  static constexpr std::chrono::milliseconds kListingWait{1000};
  // How long an answer waits for a frame with what it needs.
  static constexpr std::chrono::milliseconds kFrameWait{1200};

  // The collector answering, for the host's own commands.
  const std::shared_ptr<Collector>& collector() const { return collector_; }

 private:
  std::shared_ptr<Collector> collector_;
};

}  // namespace orbel
