// The processor's own maximum clock and its fan, for the processor panel.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "folder_listing.h"
#include "machine_roots.h"

namespace orbel {

struct CpuReadings {
  std::optional<double> max_clock;      // MHz, cpufreq's cpuinfo_max_freq of cpu0
  std::optional<double> fan_speed;      // RPM
  std::optional<double> fan_max_speed;  // RPM, the same fan's maximum
};

// The readings, or why there are none: the hwmon folder is there but cannot
// be listed, so whether the machine has a processor fan is not known.
using CpuReadingsResult = std::variant<CpuReadings, std::string>;

// The processor fan: a fan whose label names the processor on any chip but
// a graphics card's (the board's nct67xx, it87, asus..., dell_smm); else the
// first fan of a chip that cools the processor itself (thinkpad, applesmc, a
// chip named like the processor sensor chips); else none.
//
// For a caller that asks every second, what belongs to the run is found once:
// the maximum clock is read until it gives a value (a cpufreq driver may load
// after the program starts) and then kept; the fan is chosen once and only it
// is read again, chosen afresh when /sys/class/hwmon changes or it cannot be
// read, so an answer is that of a fresh walk. Not thread-safe.
class CpuReadingsReader {
 public:
  explicit CpuReadingsReader(MachineRoots roots) : roots_(std::move(roots)) {}

  CpuReadingsResult read();

 private:
  struct Fan {
    std::string chip;  // "hwmon3"
    unsigned index;    // fanN
  };

  // Lists every chip's fans and chooses; the reading found is the answer.
  void choose_fan(CpuReadings& out);

  MachineRoots roots_;
  std::optional<double> max_clock_;
  FolderListing chips_;
  bool chosen_ = false;  // a walk has chosen (possibly no fan) for chips_
  std::optional<Fan> fan_;
};

// One reading from nothing known.
CpuReadingsResult read_cpu_readings(const MachineRoots& roots);

}  // namespace orbel
