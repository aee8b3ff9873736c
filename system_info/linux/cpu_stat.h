// Per-processor time counters from the "cpuN" lines of /proc/stat.
//
//   std::vector<CpuTimes> parse_cpu_lines(std::string_view stat);   // pure
//   float usage_between(const CpuTimes& before, const CpuTimes& after, float previous);
//
// Idle time is idle + iowait (a processor waiting for I/O is free to run
// something else); busy is user + nice + system + irq + softirq + steal.
// guest time is already inside user and nice, so it is not added again.
#pragma once

#include <array>
#include <cstddef>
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

// The modes of a "cpuN" line in the kernel's order, each in clock ticks:
// user nice system idle iowait irq softirq steal. Older kernels give fewer
// (at least four); the ones a line lacks are not known, not 0.
inline constexpr std::size_t kCpuModes = 8;
struct CpuModeTicks {
  unsigned id = 0;
  std::array<std::uint64_t, kCpuModes> ticks{};
  std::size_t known = 0;  // how many of the modes the line gives, 4 to 8

  bool operator==(const CpuModeTicks&) const = default;
};

// Every well-formed "cpuN" line with its modes, in file order; the same
// lines parse_cpu_lines keeps.
std::vector<CpuModeTicks> parse_cpu_mode_lines(std::string_view stat);

// Busy and idle as parse_cpu_lines counts them.
CpuTimes cpu_times(const CpuModeTicks& modes);

// Every well-formed "cpuN" line, in file order; the "cpu" total line and
// malformed lines are skipped. Fewer than four counters makes a line malformed.
std::vector<CpuTimes> parse_cpu_lines(std::string_view stat);

// Percent busy between two samples of one processor. A counter that went
// backwards counts its previous value as 0. When no tick passed between the
// samples there is nothing to measure and `previous` is kept.
float usage_between(const CpuTimes& before, const CpuTimes& after, float previous);

}  // namespace orbel
