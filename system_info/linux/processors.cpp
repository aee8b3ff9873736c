/*
 * Turns successive samples of the kernel's CPU counters into a usage figure per processor, and
 * fills in identity and clock speed from other files. refresh reads the texts and hands them to
 * refresh_from, which builds or updates the caller's list. previous_ ties the calls together:
 * previous_[i] is the last sample behind cpus[i], so one reader must keep getting the same list in
 * the same order.
 */
#include "processors.h"

#include <algorithm>
#include <string>

#include "cpuinfo.h"
#include "machine_file.h"
#include "physical_range.h"
#include "text_file.h"

namespace orbel {

void ProcessorReader::refresh(std::vector<ProcessorEntry>& cpus, bool read_frequencies) {
  const auto stat = read_machine_file(roots_.proc / "stat", kTableLimit);
  // cpuinfo is only needed to make the list or to read the frequencies.
  std::optional<std::string> cpuinfo;
  // With no stat text refresh_from returns at once, so cpuinfo is not read either.
  if (stat && (cpus.empty() || (read_frequencies && !frequencies_read_))) {
    cpuinfo = read_machine_file(roots_.proc / "cpuinfo", kTableLimit);
  }
  refresh_from(cpus, stat, cpuinfo, read_frequencies);
}

void ProcessorReader::refresh_from(std::vector<ProcessorEntry>& cpus,
                                   const std::optional<std::string>& stat,
                                   const std::optional<std::string>& cpuinfo,
                                   bool read_frequencies) {
  if (!stat) return;
  std::vector<CpuTimes> sample = parse_cpu_lines(*stat);
  if (sample.empty()) return;
  std::sort(sample.begin(), sample.end(),
            [](const CpuTimes& a, const CpuTimes& b) { return a.id < b.id; });
  // std::unique drops only neighbours, so the sort must come first; the binary search below also
  // relies on that order.
  sample.erase(std::unique(sample.begin(), sample.end(),
                           [](const CpuTimes& a, const CpuTimes& b) { return a.id == b.id; }),
               sample.end());

  const CpuInfo info = cpuinfo ? parse_cpuinfo(*cpuinfo) : CpuInfo{};
  const bool made = cpus.empty() || previous_.size() != cpus.size();
  if (made) {
    cpus.clear();
    previous_.clear();
    for (std::size_t i = 0; i < sample.size(); ++i) {
      ProcessorEntry entry;
      // Numbered by position, not by kernel number: ids 0, 2 and 3 become CPU 1, CPU 2 and CPU 3.
      // The kernel number is kept in previous_.
      entry.name = "CPU " + std::to_string(i + 1);
      entry.vendor_id = info.vendor_id;
      entry.brand = info.brand;
      cpus.push_back(std::move(entry));
      CpuTimes zero;  // the first sample measures since boot
      zero.id = sample[i].id;
      previous_.push_back(zero);
    }
  }

  // Processors match by their kernel number; one that went offline keeps its figure.
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    const auto it = std::lower_bound(sample.begin(), sample.end(), previous_[i].id,
                                     [](const CpuTimes& t, unsigned id) { return t.id < id; });
    // The old sample stays too, so a processor that comes back is measured across its whole
    // absence.
    if (it == sample.end() || it->id != previous_[i].id) continue;
    cpus[i].cpu_usage = usage_between(previous_[i], *it, cpus[i].cpu_usage);
    previous_[i] = *it;
  }

  if (read_frequencies && !frequencies_read_) {
    for (std::size_t i = 0; i < cpus.size(); ++i) {
      const unsigned id = previous_[i].id;
      const auto khz = sysread::read_attribute(roots_.sys / "devices/system/cpu" /
                                               ("cpu" + std::to_string(id)) / "cpufreq/scaling_cur_freq");
      const auto khz_value = khz ? sysread::parse_u64(*khz) : std::nullopt;
      const auto mhz = info.mhz.find(id);
      // Integer division: 2400000 kHz gives 2400 MHz.
      if (khz_value && is_real_mhz(*khz_value / 1000)) {
        cpus[i].frequency = *khz_value / 1000;
      } else if (mhz != info.mhz.end() && is_real_mhz(mhz->second)) {
        cpus[i].frequency = mhz->second;
      } else {
        cpus[i].frequency = 0;
      }
    }
    frequencies_read_ = true;
  }
}

}  // namespace orbel
