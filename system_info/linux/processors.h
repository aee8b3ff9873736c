// The snapshot's processor list: usage from /proc/stat, vendor and brand from
// /proc/cpuinfo, clock frequency read once.
//
//   ProcessorReader reader(roots);      // keep it with the snapshot
//   reader.refresh(cpus);               // the processor refresh
//
// refresh(cpus, read_frequencies):
//   - /proc/stat unreadable, or without "cpuN" lines: `cpus` is left as it is
//     (empty if it was never made); the next refresh tries again.
//   - first successful refresh with an empty `cpus`: one entry per "cpuN" line,
//     "CPU 1", "CPU 2", ... in processor order, vendor and brand from cpuinfo.
//   - usage: percent busy since the previous sample; the first sample measures
//     since boot. An interval without ticks keeps the previous usage, and so
//     does a refresh less than kMinSampleInterval after the last sample (a
//     share over a few milliseconds is a few ticks: 0 or 100 %); the next
//     refresh measures from that last sample.
//   - frequency (MHz): once, at the first refresh that asks for it, from
//     <sys>/devices/system/cpu/cpuN/cpufreq/scaling_cur_freq (kHz), else the
//     processor's "cpu MHz" in cpuinfo, else 0. Never read again.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu_stat.h"
#include "entries.h"
#include "machine_roots.h"

namespace orbel {

class ProcessorReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kMinSampleInterval{100};

  explicit ProcessorReader(MachineRoots roots, Clock clock = std::chrono::steady_clock::now)
      : roots_(std::move(roots)), clock_(std::move(clock)) {}

  void refresh(std::vector<ProcessorEntry>& cpus, bool read_frequencies = true);

  // The same refresh from texts already read (nullopt: unreadable); the
  // frequencies come from `cpuinfo` and the cpufreq files under the sys root.
  void refresh_from(std::vector<ProcessorEntry>& cpus, const std::optional<std::string>& stat,
                    const std::optional<std::string>& cpuinfo, bool read_frequencies);

  bool frequencies_read() const { return frequencies_read_; }

 private:
  // Whether a sample was taken under kMinSampleInterval ago.
  bool too_soon(std::chrono::steady_clock::time_point now) const;

  MachineRoots roots_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> sampled_at_;
  std::vector<CpuTimes> previous_;  // one per entry of the list, same order
  bool frequencies_read_ = false;
};

}  // namespace orbel
