#include "top_processes.h"

#include <algorithm>

#include "records_json.h"

namespace orbel {

namespace {

// Whether `a` ranks before `b` in the table: more memory, then more processor
// use, then earlier in the table's order.
template <typename K>
bool ranks_before(const K& a, const K& b) {
  if (a.row.memory != b.row.memory) return a.row.memory > b.row.memory;
  if (a.row.cpu_usage != b.row.cpu_usage) return a.row.cpu_usage > b.row.cpu_usage;
  return a.order < b.order;
}

}  // namespace

void TopProcesses::offer(const ProcessEntry& process) {
  const std::size_t order = seen_++;
  if (count_ == 0) return;
  const auto by_rank = [](const Kept& a, const Kept& b) { return ranks_before(a, b); };
  if (kept_.size() == count_) {
    // The heap's top is the least of the kept; a process that does not beat it
    // is never copied.
    const Kept& least = kept_.front();
    const Kept probe{{{}, 0, process.memory, process.cpu_usage, {}, {}, {}}, order};
    if (!ranks_before(probe, least)) return;
    std::pop_heap(kept_.begin(), kept_.end(), by_rank);
    kept_.pop_back();
  }
  kept_.push_back({{process.name, process.pid, process.memory, process.cpu_usage, process.disk_usage, {}, {}}, order});
  std::push_heap(kept_.begin(), kept_.end(), by_rank);
}

std::vector<ProcessSummary> TopProcesses::take() {
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return ranks_before(a, b); });
  std::vector<ProcessSummary> rows;
  rows.reserve(kept_.size());
  for (Kept& kept : kept_) rows.push_back(std::move(kept.row));
  kept_.clear();
  seen_ = 0;
  return rows;
}

void write_json(JsonWriter& w, const ProcessSummary& row) {
  w.begin_object();
  w.field("name", row.name);
  w.field("pid", row.pid);
  w.field("memory", row.memory);
  w.field("cpu_usage", row.cpu_usage);
  w.key("disk_usage");
  write_json(w, row.disk_usage);
  w.field("gpu_usage", row.gpu_usage);
  w.field("gpu_memory", row.gpu_memory);
  w.end_object();
}

}  // namespace orbel
