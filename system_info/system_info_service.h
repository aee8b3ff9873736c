// The plug-in "system-info": the commands of the table in
// system_info_service.cpp (one row each), answered from the snapshot and from
// fresh listings of the machine. Every command answers before handle()
// returns, on the calling thread (the host's worker).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "command.h"
#include "history.h"
#include "system_snapshot.h"

namespace orbel {

class SystemInfoService : public Plugin {
 public:
  // The snapshot is made here; with SnapshotStart::Full (the program) it
  // reads the whole machine at once, with OnDemand each part the first time a
  // command needs it.
  // `history` answers "history": with SnapshotStart::Full its thread starts
  // here and samples every second; with OnDemand (a one-command tool) each
  // "history" takes a sample first, so "orbel-info history" answers one at
  // once and --every one per interval. Without it "history" answers an
  // empty history.
  explicit SystemInfoService(std::unique_ptr<MachineProvider> machine, SnapshotStart start = SnapshotStart::Full,
                             std::shared_ptr<HistorySampler> history = nullptr);

  // Arguments are ignored but by our own commands: "top_processes", whose one
  // argument, "count", says how many rows (3 when absent), "process_list"
  // (sort, descending, filter, offset, limit), "end_process" (pid,
  // start_time, force) and "history", whose "after" is the last sequence
  // number the caller has; names are matched exactly (case counts).
  void handle(std::string_view command, const CommandArgs& args, Responder respond) override;

  // Every command name it answers, "debug" included.
  static std::vector<std::string_view> command_names();

  static constexpr std::string_view kDebugAnswer = R"({"Unknown":16})";

 private:
  // Every command that answers in the calling thread, and the not-found error.
  CommandAnswer answer(std::string_view command, const CommandArgs& args);

  SystemSnapshot snapshot_;
  std::shared_ptr<HistorySampler> history_;
  bool sample_on_demand_;
};

}  // namespace orbel
