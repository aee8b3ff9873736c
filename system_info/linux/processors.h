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
//     since boot. An interval without ticks keeps the previous usage. The
//     collector samples once a second, so each share covers a second.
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
  explicit ProcessorReader(MachineRoots roots) : roots_(std::move(roots)) {}

  void refresh(std::vector<ProcessorEntry>& cpus, bool read_frequencies = true);

  // The same refresh from texts already read (nullopt: unreadable); the
  // frequencies come from `cpuinfo` and the cpufreq files under the sys root.
  void refresh_from(std::vector<ProcessorEntry>& cpus, const std::optional<std::string>& stat,
                    const std::optional<std::string>& cpuinfo, bool read_frequencies);

  bool frequencies_read() const { return frequencies_read_; }

 private:
  MachineRoots roots_;
  std::vector<CpuTimes> previous_;  // one per entry of the list, same order
  bool frequencies_read_ = false;
};

}  // namespace orbel
