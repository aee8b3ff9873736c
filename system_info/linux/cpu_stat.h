// Per-processor time counters from the "cpuN" lines of /proc/stat.
//
//   std::vector<CpuTimes> parse_cpu_lines(std::string_view stat);   // pure
//   float usage_between(const CpuTimes& before, const CpuTimes& after, float previous);
//
// Idle time is idle + iowait (a processor waiting for I/O is free to run
// something else); busy is user + nice + system + irq + softirq + steal.
// guest time is already inside user and nice, so it is not added again.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orbel {

struct CpuTimes {
  unsigned id = 0;          // N of "cpuN"
  std::uint64_t busy = 0;   // ticks
  std::uint64_t idle = 0;   // ticks

  bool operator==(const CpuTimes&) const = default;
};

// Every well-formed "cpuN" line, in file order; the "cpu" total line and
// malformed lines are skipped. Fewer than four counters makes a line malformed.
std::vector<CpuTimes> parse_cpu_lines(std::string_view stat);

// Percent busy between two samples of one processor. A counter that went
// backwards counts its previous value as 0. When no tick passed between the
// samples there is nothing to measure and `previous` is kept.
float usage_between(const CpuTimes& before, const CpuTimes& after, float previous);

}  // namespace orbel
