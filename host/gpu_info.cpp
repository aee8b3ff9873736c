/*
 * Builds the JSON answers for the display adapters and for the processor. For adapters it lists
 * the PCI display devices, sorts them, reads the live figures of all slots in one call, then joins
 * device, figures and names into one object each. The reader and the name cache live on between
 * answers and are used under one mutex; the processor answer keeps nothing between calls.
 */
#include "gpu_info.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "cpu_readings.h"
#include "gpu_renderer.h"
#include "json_writer.h"
#include "machine_file.h"
#include "pci_display.h"

namespace orbel {

// reader_ takes the member roots_, since the parameter has been moved from by then; roots_ must
// therefore stay declared before reader_.
GpuInfoSource::GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library)
    : roots_(std::move(roots)), reader_(roots_, std::move(nvml_library)) {}

// Call with mutex_ held, as answer_json() does: names_ is read and filled here without a lock. An
// adapter found in no table is cached with empty names too.
PciIdsNames GpuInfoSource::names_of(std::uint16_t vendor, std::uint16_t device) {
  const auto key = std::make_pair(vendor, device);
  if (const auto it = names_.find(key); it != names_.end()) return it->second;
  PciIdsNames names;
  for (const auto& file : default_pci_ids_files(roots_)) {
    // The first table that can be read decides, even when it lacks this adapter; later ones are
    // tried only after a failed read.
    if (const auto text = read_machine_file(file, kTableLimit)) {
      names = lookup_pci_ids(*text, vendor, device);
      break;
    }
  }
  return names_.emplace(key, std::move(names)).first->second;
}

std::string GpuInfoSource::answer_json() {
  const std::lock_guard lock(mutex_);
  std::vector<PciDisplayDevice> devices = list_pci_display_devices(roots_.sys);
  // The page shows the boot display's adapter; the rest follow by address.
  std::sort(devices.begin(), devices.end(), [](const PciDisplayDevice& a, const PciDisplayDevice& b) {
    // boot_vga is negated because false sorts before true.
    return std::make_tuple(!a.boot_vga, std::string_view(a.address)) <
           std::make_tuple(!b.boot_vga, std::string_view(b.address));
  });
  std::vector<std::string> slots;
  slots.reserve(devices.size());
  for (const PciDisplayDevice& d : devices) slots.push_back(d.address);
  // The loop below pairs readings[i] with devices[i], so the slots must be taken after the sort.
  const std::vector<GpuReadings> readings = reader_.read(slots);

  std::string out;
  JsonWriter json(out);
  json.begin_array();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const PciDisplayDevice& d = devices[i];
    const GpuReadings& r = readings[i];
    const PciIdsNames names = names_of(d.vendor, d.device);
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
