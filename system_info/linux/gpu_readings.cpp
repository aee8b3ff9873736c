// GpuReadingsReader: each adapter read the way its kernel driver reports.
#include "gpu_readings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "drm_usage.h"
#include "directory.h"
#include "hwmon.h"
#include "machine_file.h"
#include "nvml.h"
#include "physical_range.h"
#include "text_file.h"

namespace orbel {

namespace {

std::optional<std::string> driver_of(int device_fd) {
  char target[256];
  const ssize_t n = readlinkat(device_fd, "driver", target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  std::string_view link(target, static_cast<std::size_t>(n));
  link = link.substr(link.rfind('/') + 1);
  if (link.empty()) return std::nullopt;
  return std::string(link);
}

std::optional<double> mhz(const std::optional<std::string>& text) {
  const auto value = hwmon::parse_count(text);
  if (!value || !is_real_mhz(*value)) return std::nullopt;
  return static_cast<double>(*value);
}

// The lowest-numbered "<prefix>N" entry of a folder, opened.
Directory first_numbered(int parent_fd, const char* folder, std::string_view prefix) {
  Directory dir = open_directory_at(parent_fd, folder);
  if (!dir) return nullptr;
  const std::vector<unsigned> numbers = hwmon::numbered_entries(dir.get(), prefix, "");
  if (numbers.empty()) return nullptr;
  return open_directory_at(dirfd(dir.get()), (std::string(prefix) + std::to_string(numbers.front())).c_str());
}

// The card's own hwmon chip: temperature (amdgpu's "edge", else the first
// sensor), the first fan, and the power draw.
void read_hwmon(DIR* chip, GpuReadings& out) {
  const int fd = dirfd(chip);
  const std::vector<unsigned> temps = hwmon::numbered_entries(chip, "temp", "_input");
  std::optional<unsigned> chosen;
  for (const unsigned index : temps) {
    if (sysread::read_attribute(fd, "temp" + std::to_string(index) + "_label") == "edge") chosen = index;
  }
  if (!chosen && !temps.empty()) chosen = temps.front();
  if (chosen) out.temperature = hwmon::parse_millidegrees(sysread::read_attribute(fd, "temp" + std::to_string(*chosen) + "_input"));

  if (const std::vector<hwmon::Fan> fans = hwmon::read_fans(fd); !fans.empty()) {
    out.fan_speed = fans.front().rpm;
    out.fan_max_speed = fans.front().max_rpm;
  }

  auto microwatts = hwmon::parse_count(sysread::read_attribute(fd, "power1_average"));
  if (!microwatts) microwatts = hwmon::parse_count(sysread::read_attribute(fd, "power1_input"));
  if (microwatts && *microwatts <= kMaxMicrowatts) out.power = static_cast<double>(*microwatts) / 1e6;
}

// amdgpu's own measure of the graphics clock: the chip's freqN_input labelled
// "sclk", in Hz. Outer nothing: the chip has no such input; inner nothing: it
// has one that gives no reading.
std::optional<std::optional<double>> measured_sclk(DIR* chip) {
  const int fd = dirfd(chip);
  for (const unsigned index : hwmon::numbered_entries(chip, "freq", "_input")) {
    const std::string stem = "freq" + std::to_string(index);
    if (sysread::read_attribute(fd, stem + "_label") != "sclk") continue;
    const auto hz = hwmon::parse_count(sysread::read_attribute(fd, stem + "_input"));
    if (!hz || *hz > kMaxMhz * 1'000'000) return std::optional<double>();
    return std::optional<double>(static_cast<double>(*hz) / 1e6);
  }
  return std::nullopt;
}

// pp_dpm_sclk: "0: 500Mhz\n1: 2400Mhz *\n": the power states the card may
// choose, the selected one starred. A 0 MHz level is none (an RX 6600 XT
// lists "0: 0Mhz *", "1: 0Mhz *"): a table of those gives neither figure.
struct DpmLevels {
  std::optional<double> starred;
  std::optional<double> top;
};

DpmLevels parse_dpm_levels(std::string_view text) {
  DpmLevels levels;
  for (std::string_view line : sysread::Lines(text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) continue;
    const auto level = mhz(std::string(rest.substr(0, digits)));
    const std::string_view unit = rest.substr(digits);
    if (!level || *level <= 0 || !(unit.starts_with("Mhz") || unit.starts_with("MHz"))) continue;
    levels.top = levels.top ? std::max(*levels.top, *level) : *level;
    if (rest.find('*') != std::string_view::npos) levels.starred = level;
  }
  return levels;
}

void read_amdgpu_load_and_memory(int fd, GpuReadings& out) {
  if (const auto busy = hwmon::parse_count(sysread::read_attribute(fd, "gpu_busy_percent")); busy && *busy <= 100) {
    out.load = static_cast<double>(*busy);
  }
  const auto used = hwmon::parse_count(sysread::read_attribute(fd, "mem_info_vram_used"));
  const auto total = hwmon::parse_count(sysread::read_attribute(fd, "mem_info_vram_total"));
  if (total && *total > 0) out.memory_total = total;
  if (used && (!total || *used <= *total)) out.memory_used = used;
}

// `chip`: the card's hwmon chip, if it has one.
void read_amdgpu(int fd, DIR* chip, GpuReadings& out) {
  read_amdgpu_load_and_memory(fd, out);
  DpmLevels levels;
  std::array<char, 4096> buf;
  if (const auto text = read_machine_file_into(fd, "pp_dpm_sclk", buf.data(), buf.size())) {
    levels = parse_dpm_levels(*text);
  }
  out.max_clock = levels.top;
  // The starred level is the state the card picked, not its clock (an idle
  // RX 6600 stars 2605 MHz and runs at 20): the clock is what the card
  // measures, the starred level only on a card that measures none.
  const auto measured = chip ? measured_sclk(chip) : std::nullopt;
  out.clock = measured ? *measured : levels.starred;
}

void read_i915(int fd, GpuReadings& out) {
  const Directory card = first_numbered(fd, "drm", "card");
  if (!card) return;
  out.clock = mhz(sysread::read_attribute(dirfd(card.get()), "gt_act_freq_mhz"));
  out.max_clock = mhz(sysread::read_attribute(dirfd(card.get()), "gt_max_freq_mhz"));
}

void read_xe(int fd, GpuReadings& out) {
  // The first tile's first GT renders.
  const Directory freq = open_directory_at(fd, "tile0/gt0/freq0");
  if (!freq) return;
  out.clock = mhz(sysread::read_attribute(dirfd(freq.get()), "act_freq"));
  out.max_clock = mhz(sysread::read_attribute(dirfd(freq.get()), "max_freq"));
}

bool is_intel(const std::optional<std::string>& driver) { return driver == "i915" || driver == "xe"; }

// A slot names one folder of bus/pci/devices, nothing above it.
bool is_slot_name(const std::string& slot) {
  return !slot.empty() && slot.find('/') == std::string::npos && slot != "." && slot != "..";
}

}  // namespace

GpuReadingsReader::GpuReadingsReader(MachineRoots roots, std::optional<std::string> nvml_library, GpuFigures figures)
    : roots_(std::move(roots)), nvml_path_(std::move(nvml_library)), figures_(figures), drm_(std::make_unique<DrmLoadMeter>(DrmWalker::shared(roots_.proc))) {}

GpuReadingsReader::~GpuReadingsReader() = default;

std::vector<GpuReadings> GpuReadingsReader::read(const std::vector<std::string>& pci_slots) {
  std::vector<GpuReadings> readings(pci_slots.size());
  missing_.clear();
  if (pci_slots.empty()) return readings;
  const std::string devices_path = (roots_.sys / "bus/pci/devices").string();
  const Directory devices = open_directory_at(AT_FDCWD, devices_path.c_str());
  std::vector<Directory> device_dirs(pci_slots.size());
  std::vector<bool> asleep(pci_slots.size());
  bool any_intel = false;
  for (std::size_t i = 0; i < pci_slots.size(); ++i) {
    if (devices && is_slot_name(pci_slots[i])) {
      device_dirs[i] = open_directory_at(dirfd(devices.get()), pci_slots[i].c_str());
    }
    if (!device_dirs[i]) {
      missing_.push_back(pci_slots[i]);
      continue;
    }
    readings[i].driver = driver_of(dirfd(device_dirs[i].get()));
    // A sleeping adapter (the discrete one of a hybrid laptop at rest) is not
    // woken to be read: asking its driver or NVML every second would keep it
    // from ever sleeping. Its figures stay empty until something wakes it.
    asleep[i] = sysread::read_attribute(dirfd(device_dirs[i].get()), "power/runtime_status") == "suspended";
    any_intel = any_intel || (is_intel(readings[i].driver) && !asleep[i]);
  }
  // Walking every process's descriptors costs; only Intel adapters need it.
  if (any_intel && figures_ == GpuFigures::All) drm_->sample();

  for (std::size_t i = 0; i < pci_slots.size(); ++i) {
    if (!device_dirs[i] || asleep[i]) continue;
    const int fd = dirfd(device_dirs[i].get());
    GpuReadings& out = readings[i];
    if (out.driver == "nvidia") {
      if (!nvml_tried_ && nvml_path_) nvml_ = NvmlLibrary::open(*nvml_path_);
      nvml_tried_ = true;
      if (nvml_) nvml_->read(pci_slots[i], out);
      continue;
    }
    if (figures_ == GpuFigures::LoadAndMemory) {
      if (out.driver == "amdgpu") read_amdgpu_load_and_memory(fd, out);
      continue;
    }
    const Directory chip = first_numbered(fd, "hwmon", "hwmon");
    if (out.driver == "amdgpu") read_amdgpu(fd, chip.get(), out);
    if (out.driver == "i915") read_i915(fd, out);
    if (out.driver == "xe") read_xe(fd, out);
    if (is_intel(out.driver) && figures_ == GpuFigures::All) out.load = drm_->load(pci_slots[i]);
    if (chip) read_hwmon(chip.get(), out);
  }
  return readings;
}

}  // namespace orbel
