/*
 * Builds the JSON answers about display adapters and the processor from readers that are kept
 * between calls. A GPU call takes one lock, refreshes the adapter list, chooses which PCI slots to
 * read, hands them to the reader in one batch and matches the results back to the adapters by
 * position. The light variant reads load and memory for a few slots, while the full one covers the
 * whole list and also writes the JSON. Names and card keys are looked up on first use and kept.
 * The processor's answer follows the same pattern with a lock and reader of its own.
 */
#include "gpu_info.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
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
  const std::string& key_of(const std::string& slot);

  // The one lock for everything below.
  std::mutex mutex;
  // Declared before adapters and reader because members are built in declaration order and both
  // are constructed from it.
  MachineRoots roots;
  PciDisplayAdapters adapters;
  GpuReadingsReader reader;
  // pci.ids is 1.5 MB: read once per adapter for the run, not every second.
  std::map<std::pair<std::uint16_t, std::uint16_t>, PciIdsNames> names;
  std::map<std::string, std::string> keys;  // DRM card by slot, looked up once
};

// Called with the lock held. The returned reference stays good while other slots are added, since
// a std::map does not move its entries. The outcome is kept either way: if the folder cannot be
// opened or holds no card, the slot itself becomes the key.
const std::string& GpuInfoSource::State::key_of(const std::string& slot) {
  if (const auto it = keys.find(slot); it != keys.end()) return it->second;
  std::string key = slot;
  std::error_code ec;
  // The lowest card number of the device's DRM folder ("card0"; render nodes are "renderD128").
  std::optional<unsigned> lowest;
  for (std::filesystem::directory_iterator it(roots.sys / "bus/pci/devices" / slot / "drm", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A bare "card" would give stoul an empty string, which throws. The limit of 8 characters
    // leaves at most four digits, so the number cannot overflow.
    if (!name.starts_with("card") || name.size() == 4 || name.size() > 8) continue;
    if (name.find_first_not_of("0123456789", 4) != std::string::npos) continue;
    const unsigned n = static_cast<unsigned>(std::stoul(name.substr(4)));
    if (!lowest || n < *lowest) lowest = n;
  }
  if (lowest) key = "card" + std::to_string(*lowest);
  return keys.emplace(slot, std::move(key)).first->second;
}

GpuInfoSource::GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library)
    : state_(std::make_unique<State>(std::move(roots), std::move(nvml_library))) {}

// Defaulted here and not in the header because unique_ptr needs the complete State to delete it.
GpuInfoSource::~GpuInfoSource() = default;

// Called with the lock held. Whatever the lookup returns is kept under the vendor and device pair,
// so two identical adapters share one entry and one read of the file.
PciIdsNames GpuInfoSource::State::names_of(std::uint16_t vendor, std::uint16_t device) {
  const auto key = std::make_pair(vendor, device);
  if (const auto it = names.find(key); it != names.end()) return it->second;
  return names.emplace(key, read_pci_ids_names(default_pci_ids_files(roots), vendor, device)).first->second;
}

// The dereference holds because both ways out of read(true) set the answer, a failure or a
// success. The lock is taken inside read; taking it here as well would deadlock, as std::mutex is
// not recursive.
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
    // The reader is shared by both kinds of call, so each sets its own figures before reading and
    // does not depend on what the previous call left.
    state_->reader.set_figures(GpuFigures::LoadAndMemory);
    // The primary and the next ranked, at most kAdapters in all.
    std::vector<std::string> slots{primary->address};
    for (const PciDisplayDevice& d : state_->adapters.devices()) {
      if (slots.size() < kAdapters && d.address != primary->address) slots.push_back(d.address);
    }
    const std::vector<GpuReadings> readings = state_->reader.read(slots);
    for (const std::string& slot : state_->reader.missing()) state_->adapters.forget(slot);
    // Copied by position before the rank-ordered loop, which may meet the primary later than
    // first.
    if (!readings.empty()) {
      second.primary_load = readings.front().load;
      second.primary_memory_used = readings.front().memory_used;
    }
    // Reported in rank order, as "gpu_info" lists them.
    for (const PciDisplayDevice& d : state_->adapters.devices()) {
      // Maps a ranked device back to its place in slots, which can differ from its rank. With
      // ranks A, B, C, D, E and E the primary, slots is E, A, B, C; the loop then reports A, B, C,
      // E and passes over D.
      const auto at = std::find(slots.begin(), slots.end(), d.address);
      if (at == slots.end()) continue;
      const auto i = static_cast<std::size_t>(at - slots.begin());
      if (i >= readings.size()) continue;
      second.adapters.push_back({d.address, state_->key_of(d.address), readings[i].load, readings[i].memory_used});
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
  // One reading for each slot is expected, in the order given, since the loop below pairs
  // devices[i] with readings[i]. Anything that filters or reorders slots must keep that pairing.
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
    // Must stay a reference: the primary is recognised below by comparing addresses, and a copy
    // would match nothing.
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
    // Taken from the same reading as the JSON, so the figures in the frame and in the answer agree
    // for this second.
    if (&d == primary) {
      second.primary_load = r.load;
      second.primary_memory_used = r.memory_used;
    }
    if (i < kAdapters) second.adapters.push_back({d.address, state_->key_of(d.address), r.load, r.memory_used});
  }
  json.end_array();
  // The writer appends straight into out, so the string is moved away after the array has been
  // closed.
  second.answer = CommandAnswer::success(std::move(out));
  return second;
}

// Has its own mutex, so a slow GPU reading does not hold up the processor's answer.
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
  // The result holds either an error text or the readings. The error becomes a failed answer, and
  // past this line std::get cannot throw.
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
