#include "gpu_info.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cpu_readings.h"
#include "gpu_readings.h"
#include "gpu_renderer.h"
#include "json_writer.h"
#include "pci_display.h"
#include "pci_ids.h"

namespace orbel {

struct GpuInfoSource::State {
  State(MachineRoots r, std::optional<std::string> nvml_library)
      : roots(std::move(r)), reader(roots, std::move(nvml_library)) {}

  PciIdsNames names_of(std::uint16_t vendor, std::uint16_t device);

  MachineRoots roots;
  GpuReadingsReader reader;
  std::mutex mutex;
  // pci.ids is 1.5 MB: read once per adapter for the run, not every second.
  std::map<std::pair<std::uint16_t, std::uint16_t>, PciIdsNames> names;
};

GpuInfoSource::GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library)
    : state_(std::make_unique<State>(std::move(roots), std::move(nvml_library))) {}

GpuInfoSource::~GpuInfoSource() = default;

PciIdsNames GpuInfoSource::State::names_of(std::uint16_t vendor, std::uint16_t device) {
  const auto key = std::make_pair(vendor, device);
  if (const auto it = names.find(key); it != names.end()) return it->second;
  return names.emplace(key, read_pci_ids_names(default_pci_ids_files(roots), vendor, device)).first->second;
}

std::string GpuInfoSource::answer_json() {
  const std::lock_guard lock(state_->mutex);
  std::vector<PciDisplayDevice> devices = list_pci_display_devices(state_->roots.sys);
  // The page shows the boot display's adapter; the rest follow by address.
  std::sort(devices.begin(), devices.end(), [](const PciDisplayDevice& a, const PciDisplayDevice& b) {
    return std::make_tuple(!a.boot_vga, std::string_view(a.address)) <
           std::make_tuple(!b.boot_vga, std::string_view(b.address));
  });
  std::vector<std::string> slots;
  slots.reserve(devices.size());
  for (const PciDisplayDevice& d : devices) slots.push_back(d.address);
  const std::vector<GpuReadings> readings = state_->reader.read(slots);

  std::string out;
  JsonWriter json(out);
  json.begin_array();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const PciDisplayDevice& d = devices[i];
    const GpuReadings& r = readings[i];
    const PciIdsNames names = state_->names_of(d.vendor, d.device);
    json.begin_object();
    json.key("name");
    json.string(pci_device_name(d.vendor, d.device, names));
    json.key("vendor");
    json.optional(names.vendor);
    json.key("driver");
    json.optional(r.driver);
    json.key("pci_slot");
    json.string(d.address);
    json.key("boot_display");
    json.boolean(d.boot_vga);
    json.key("load");
    json.optional(r.load);
    json.key("clock");
    json.optional(r.clock);
    json.key("max_clock");
    json.optional(r.max_clock);
    json.key("memory_used");
    json.optional(r.memory_used);
    json.key("memory_total");
    json.optional(r.memory_total);
    json.key("temperature");
    json.optional(r.temperature);
    json.key("fan_speed");
    json.optional(r.fan_speed);
    json.key("fan_max_speed");
    json.optional(r.fan_max_speed);
    json.key("fan_percent");
    json.optional(r.fan_percent);
    json.key("power");
    json.optional(r.power);
    json.end_object();
  }
  json.end_array();
  return out;
}

std::string cpu_readings_json(const MachineRoots& roots) {
  const CpuReadings r = read_cpu_readings(roots);
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.key("max_clock");
  json.optional(r.max_clock);
  json.key("fan_speed");
  json.optional(r.fan_speed);
  json.key("fan_max_speed");
  json.optional(r.fan_max_speed);
  json.end_object();
  return out;
}

}  // namespace orbel
