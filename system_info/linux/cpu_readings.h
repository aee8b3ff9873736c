// The processor's own maximum clock and its fan, for the processor panel.
#pragma once

#include <optional>

#include "machine_roots.h"

namespace orbel {

struct CpuReadings {
  std::optional<double> max_clock;      // MHz, cpufreq's cpuinfo_max_freq of cpu0
  std::optional<double> fan_speed;      // RPM
  std::optional<double> fan_max_speed;  // RPM, the same fan's maximum
};

// The processor fan: a fan whose label names the processor on any chip but
// a graphics card's (the board's nct67xx, it87, asus..., dell_smm); else the
// first fan of a chip that cools the processor itself (thinkpad, applesmc, a
// chip named like the processor sensor chips); else none.
CpuReadings read_cpu_readings(const MachineRoots& roots);

}  // namespace orbel
