// The processes holding the most resident memory, with only the figures a
// process table shows: what the monitoring view asks for once a second,
// without carrying every process's command line and environment to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json_writer.h"
#include "process_entry.h"

namespace orbel {

// One row of "top_processes": the keys of a process record it keeps, in that
// record's order, then the process's GPU figures.
struct ProcessSummary {
  std::string name;
  std::uint32_t pid = 0;
  std::uint64_t memory = 0;  // resident bytes
  float cpu_usage = 0.0f;    // percent of one logical processor
  ProcessIo disk_usage;
  // Not of the process record: what the table shows besides.
  std::optional<double> gpu_usage;          // percent; null where no driver reports it
  std::optional<std::uint64_t> gpu_memory;  // bytes

  bool operator==(const ProcessSummary&) const = default;
};

// How many rows "top_processes" answers when the call does not say.
inline constexpr std::size_t kDefaultTopProcesses = 3;

// Takes processes one by one, in the table's order, and keeps the `count` that
// hold the most resident memory; ties go to the higher processor use, then to
// the earlier process. Only kept processes are copied.
class TopProcesses {
 public:
  explicit TopProcesses(std::size_t count) : count_(count) {}

  void offer(const ProcessEntry& process);
  // The kept rows, first the one holding the most memory.
  std::vector<ProcessSummary> take();

 private:
  struct Kept {
    ProcessSummary row;
    std::size_t order = 0;
  };
  std::size_t count_;
  std::size_t seen_ = 0;
  std::vector<Kept> kept_;  // a heap, the least of the kept on top
};

void write_json(JsonWriter& w, const ProcessSummary& row);

}  // namespace orbel
