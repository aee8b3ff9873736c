#include "gpu_info.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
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
      : roots(std::move(r)), adapters(roots.sys), reader(roots, std::move(nvml_library)) {}

  PciIdsNames names_of(std::uint16_t vendor, std::uint16_t device);

  // The one lock for everything below.
  std::mutex mutex;
  MachineRoots roots;
  PciDisplayAdapters adapters;
  GpuReadingsReader reader;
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

CommandAnswer GpuInfoSource::answer() { return std::move(*read(true).answer); }

GpuInfoSource::Second GpuInfoSource::read(bool every_figure) {
  Second second;
  const std::lock_guard lock(state_->mutex);
  if (!every_figure) {
    // The adapter the graphics panel shows; a sleeping one is not woken (the
    // reader leaves its figures empty).
    if (!state_->adapters.refresh()) return second;
    const PciDisplayDevice* primary = state_->adapters.primary();
    if (primary == nullptr) return second;
    state_->reader.set_figures(GpuFigures::LoadAndMemory);
    const std::vector<GpuReadings> readings = state_->reader.read({primary->address});
    for (const std::string& slot : state_->reader.missing()) state_->adapters.forget(slot);
    if (!readings.empty()) {
      second.primary_load = readings.front().load;
      second.primary_memory_used = readings.front().memory_used;
    }
    return second;
  }
  state_->reader.set_figures(GpuFigures::All);
  if (!state_->adapters.refresh()) {
    second.answer = CommandAnswer::failure("cannot list " + (state_->roots.sys / "bus/pci/devices").string() + ": " +
                                           std::strerror(state_->adapters.error()));
    return second;
  }
  std::vector<std::string> slots;
  slots.reserve(state_->adapters.devices().size());
  for (const PciDisplayDevice& d : state_->adapters.devices()) slots.push_back(d.address);
  const std::vector<GpuReadings> readings = state_->reader.read(slots);
  // Gone since the listing (its figures are null in this answer) or unreadable:
  // the next answer reads the folder afresh.
  for (const std::string& slot : state_->reader.missing()) state_->adapters.forget(slot);
  const std::vector<PciDisplayDevice>& devices = state_->adapters.devices();
  const PciDisplayDevice* primary = state_->adapters.primary();

  std::string out;
  JsonWriter json(out);
  json.begin_array();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const PciDisplayDevice& d = devices[i];
    const GpuReadings& r = readings[i];
    const PciIdsNames names = state_->names_of(d.vendor, d.device);
    json.begin_object();
    json.field("name", pci_device_name(d.vendor, d.device, names));
    json.field("vendor", names.vendor);
    json.field("driver", r.driver);
    json.field("pci_slot", d.address);
    json.field("boot_display", d.boot_vga);
    json.field("primary", &d == primary);
    json.field("load", r.load);
    json.field("clock", r.clock);
    json.field("max_clock", r.max_clock);
    json.field("memory_used", r.memory_used);
    json.field("memory_total", r.memory_total);
    json.field("temperature", r.temperature);
    json.field("fan_speed", r.fan_speed);
    json.field("fan_max_speed", r.fan_max_speed);
    json.field("fan_percent", r.fan_percent);
    json.field("power", r.power);
    json.end_object();
    if (&d == primary) {
      second.primary_load = r.load;
      second.primary_memory_used = r.memory_used;
    }
  }
  json.end_array();
  second.answer = CommandAnswer::success(std::move(out));
  return second;
}

struct CpuReadingsSource::State {
  explicit State(MachineRoots roots) : reader(std::move(roots)) {}
  std::mutex mutex;
  CpuReadingsReader reader;
};

CpuReadingsSource::CpuReadingsSource(MachineRoots roots) : state_(std::make_unique<State>(std::move(roots))) {}

CpuReadingsSource::~CpuReadingsSource() = default;

CommandAnswer CpuReadingsSource::answer() {
  const std::lock_guard lock(state_->mutex);
  const CpuReadingsResult result = state_->reader.read();
  if (const auto* error = std::get_if<std::string>(&result)) return CommandAnswer::failure(*error);
  const CpuReadings& r = std::get<CpuReadings>(result);
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.field("max_clock", r.max_clock);
  json.field("fan_speed", r.fan_speed);
  json.field("fan_max_speed", r.fan_max_speed);
  json.end_object();
  return CommandAnswer::success(std::move(out));
}

}  // namespace orbel
