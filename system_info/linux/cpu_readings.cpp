// read_cpu_readings: cpufreq and the hwmon fans.
#include "cpu_readings.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "ascii.h"
#include "directory.h"
#include "hwmon.h"
#include "physical_range.h"
#include "text_file.h"

namespace orbel {

namespace {

// "CPU Fan", "cpu_fan", "CPUFAN", "CPU_OPT", dell_smm's "Processor Fan".
bool names_cpu(std::string_view label) {
  const std::string low = ascii_lowered(label);
  return low.find("cpu") != std::string::npos || low.find("processor") != std::string::npos;
}

// A graphics card's own hwmon: its fan cools the card, whatever its label.
bool is_gpu_chip(std::string_view chip) {
  static constexpr std::array<std::string_view, 5> kChips = {"amdgpu", "radeon", "nouveau", "i915", "xe"};
  return std::find(kChips.begin(), kChips.end(), chip) != kChips.end();
}

// Chips of laptops and Macs whose (first) fan is the one over the processor.
bool cools_cpu(std::string_view chip) {
  return chip == "thinkpad" || chip == "applesmc" || hwmon::is_cpu_chip(chip);
}

struct Chip {
  unsigned number;
  std::string name;
  std::vector<hwmon::Fan> fans;
};

std::vector<Chip> chips_with_fans(const MachineRoots& roots) {
  std::vector<Chip> chips;
  const std::string class_path = (roots.sys / "class/hwmon").string();
  Directory cls = open_directory_at(AT_FDCWD, class_path.c_str());
  if (!cls) return chips;
  while (const dirent* e = readdir(cls.get())) {
    const auto n = hwmon::numbered(e->d_name, "hwmon", "");
    if (!n) continue;
    Directory chip = open_directory_at(dirfd(cls.get()), e->d_name);
    if (!chip) continue;
    std::vector<hwmon::Fan> fans = hwmon::read_fans(dirfd(chip.get()));
    if (!fans.empty()) chips.push_back({*n, hwmon::chip_name(dirfd(chip.get()), e->d_name), std::move(fans)});
  }
  std::sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) { return a.number < b.number; });
  return chips;
}

}  // namespace

CpuReadings read_cpu_readings(const MachineRoots& roots) {
  CpuReadings readings;
  const auto khz = sysread::read_attribute(roots.sys / "devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  if (const auto value = khz ? sysread::parse_u64(*khz) : std::nullopt; value && *value > 0 && is_real_mhz(*value / 1000)) {
    readings.max_clock = static_cast<double>(*value) / 1000.0;
  }

  const std::vector<Chip> chips = chips_with_fans(roots);
  const hwmon::Fan* found = nullptr;
  for (const Chip& chip : chips) {
    if (is_gpu_chip(chip.name)) continue;
    const auto it = std::find_if(chip.fans.begin(), chip.fans.end(), [](const hwmon::Fan& f) { return names_cpu(f.label); });
    if (it != chip.fans.end()) {
      found = &*it;
      break;
    }
  }
  if (found == nullptr) {
    const auto it = std::find_if(chips.begin(), chips.end(), [](const Chip& c) { return cools_cpu(c.name); });
    if (it != chips.end()) found = &it->fans.front();
  }
  if (found != nullptr) {
    readings.fan_speed = found->rpm;
    readings.fan_max_speed = found->max_rpm;
  }
  return readings;
}

}  // namespace orbel
