// CpuReadingsReader: cpufreq and the hwmon fans.
#include "cpu_readings.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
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

std::optional<double> read_max_clock(const MachineRoots& roots) {
  const auto khz = sysread::read_attribute(roots.sys / "devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  if (const auto value = khz ? sysread::parse_u64(*khz) : std::nullopt; value && *value > 0 && is_real_mhz(*value / 1000)) {
    return static_cast<double>(*value) / 1000.0;
  }
  return std::nullopt;
}

}  // namespace

void CpuReadingsReader::choose_fan(CpuReadings& out) {
  chosen_ = true;
  fan_.reset();
  const std::vector<hwmon::FanChip> chips = hwmon::fan_chips((roots_.sys / "class/hwmon").string(), chips_);
  const hwmon::FanChip* owner = nullptr;
  const hwmon::Fan* found = nullptr;
  for (const hwmon::FanChip& chip : chips) {
    if (is_gpu_chip(chip.name)) continue;
    const auto it = std::find_if(chip.fans.begin(), chip.fans.end(), [](const hwmon::Fan& f) { return names_cpu(f.label); });
    if (it != chip.fans.end()) {
      owner = &chip;
      found = &*it;
      break;
    }
  }
  if (found == nullptr) {
    const auto it = std::find_if(chips.begin(), chips.end(), [](const hwmon::FanChip& c) { return cools_cpu(c.name); });
    if (it != chips.end()) {
      owner = &*it;
      found = &it->fans.front();
    }
  }
  if (found == nullptr) return;
  fan_ = Fan{owner->entry, found->index};
  out.fan_speed = found->rpm;
  out.fan_max_speed = found->max_rpm;
}

CpuReadingsResult CpuReadingsReader::read() {
  CpuReadings readings;
  if (!max_clock_) max_clock_ = read_max_clock(roots_);
  readings.max_clock = max_clock_;

  const std::string class_path = (roots_.sys / "class/hwmon").string();
  FolderListing chips = list_folder(AT_FDCWD, class_path.c_str());
  if (chips.status == FolderListing::Status::Unreadable) {
    return "cannot list " + class_path + ": " + std::strerror(chips.error);
  }
  if (!chosen_ || chips != chips_) {
    chips_ = std::move(chips);
    choose_fan(readings);
    return readings;
  }
  if (!fan_) return readings;
  // The chosen fan alone; its label and chip do not change while it is listed.
  const Directory cls = open_directory_at(AT_FDCWD, class_path.c_str());
  const Directory chip = cls ? open_directory_at(dirfd(cls.get()), fan_->chip.c_str()) : nullptr;
  const std::string stem = "fan" + std::to_string(fan_->index);
  const auto rpm = chip ? hwmon::parse_count(sysread::read_attribute(dirfd(chip.get()), stem + "_input")) : std::nullopt;
  // Gone or broken: what a fresh walk finds now is the answer.
  if (!rpm || *rpm > kMaxRpm) {
    choose_fan(readings);
    return readings;
  }
  const auto max = hwmon::parse_count(sysread::read_attribute(dirfd(chip.get()), stem + "_max"));
  readings.fan_speed = static_cast<double>(*rpm);
  // A maximum of 0 is a driver that does not know it.
  if (max && *max > 0 && *max <= kMaxRpm) readings.fan_max_speed = static_cast<double>(*max);
  return readings;
}

CpuReadingsResult read_cpu_readings(const MachineRoots& roots) { return CpuReadingsReader(roots).read(); }

}  // namespace orbel
