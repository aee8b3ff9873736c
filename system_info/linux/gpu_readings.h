// Live figures of the machine's display adapters, read per PCI slot from the
// kernel's drivers (amdgpu, i915, xe, nouveau: sysfs, hwmon and the DRM
// usage statistics in /proc/<pid>/fdinfo) and from NVIDIA's management
// library for the proprietary driver. Names are not read here: the caller
// knows the adapters' PCI ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine_roots.h"

namespace orbel {

// A figure the hardware does not report stays empty.
struct GpuReadings {
  std::optional<std::string> driver;  // "amdgpu", "i915", "nvidia", ...
  std::optional<double> load;         // percent
  std::optional<double> clock;        // MHz
  std::optional<double> max_clock;    // MHz
  std::optional<std::uint64_t> memory_used;   // bytes
  std::optional<std::uint64_t> memory_total;  // bytes
  std::optional<double> temperature;          // °C
  std::optional<double> fan_speed;            // RPM
  std::optional<double> fan_max_speed;        // RPM
  std::optional<double> fan_percent;          // only where RPM is not known
  std::optional<double> power;                // W
};

class DrmLoadMeter;
class NvmlLibrary;

// What a reader reads of each adapter.
enum class GpuFigures {
  // Everything GpuReadings holds: the graphics panel.
  All,
  // Only the load and the memory in use, from the adapter's own files: what
  // is sampled every second whatever the window shows. Intel adapters'
  // load, which takes a walk over every process's DRM descriptors, is left
  // out, so a reading costs the same at any process count.
  LoadAndMemory,
  // Everything but an Intel adapter's load: what the metrics read, every
  // second under `orbel-info metrics --every 1`, at the same cost at any
  // process count.
  AllButIntelLoad,
};

// Not thread-safe: its one owner (GpuInfoSource) holds the lock for all the
// GPU state, this reader included.
class GpuReadingsReader {
 public:
  // `nvml_library`: the NVIDIA management library to load and start the
  // first time an adapter of the proprietary driver is read (never sooner,
  // and once for the run, whether or not that works); none reads no NVIDIA
  // figures.
  GpuReadingsReader(MachineRoots roots, std::optional<std::string> nvml_library,
                    GpuFigures figures = GpuFigures::All);
  ~GpuReadingsReader();
  GpuReadingsReader(const GpuReadingsReader&) = delete;
  GpuReadingsReader& operator=(const GpuReadingsReader&) = delete;

  // One reading per slot ("0000:03:00.0"), in the same order. Intel loads
  // are measured between calls: the first call answers none.
  std::vector<GpuReadings> read(const std::vector<std::string>& pci_slots);

  // Which figures the next reads take: one reader serves the panel and the
  // history, so the driver's library is opened once.
  void set_figures(GpuFigures figures) { figures_ = figures; }

  // The slots of the last read whose device folder could not be opened: gone
  // since the caller listed them, or never there.
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  MachineRoots roots_;
  std::optional<std::string> nvml_path_;
  GpuFigures figures_;
  std::unique_ptr<DrmLoadMeter> drm_;
  std::unique_ptr<NvmlLibrary> nvml_;
  bool nvml_tried_ = false;
  std::vector<std::string> missing_;
};

}  // namespace orbel
