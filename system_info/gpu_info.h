// "gpu_info": the machine's display adapters with their live figures, and
// "cpu_readings": the processor's maximum clock and fan.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "machine_roots.h"

namespace orbel {

// Holds what one answer needs from the last: the adapters' list, the one the
// graphics panel shows, the Intel load's previous sample, the loaded NVIDIA
// library and the names already looked up. One lock guards all of it.
class GpuInfoSource {
 public:
  // `nvml_library`: NVIDIA's management library, loaded and started the
  // first time an adapter of its driver is read (never while constructing);
  // none reads no NVIDIA figures.
  GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library);

  ~GpuInfoSource();
  GpuInfoSource(const GpuInfoSource&) = delete;
  GpuInfoSource& operator=(const GpuInfoSource&) = delete;

  // A JSON list of the adapters, ranked as ranks_before says ("the adapter"
  // first), the one the graphics panel shows marked "primary": the first
  // when first answered, then the same one for as long as it is there.
  // [] on a machine without a PCI bus; an error when its devices folder
  // cannot be listed.
  CommandAnswer answer();

  // One second's reading: with `every_figure`, the answer above and the
  // primary adapter's load and memory taken from it; without, only those two,
  // read from the adapter's own files (no walk over every process), and no answer.
  // Either way also the load and memory in use of each adapter (the first
  // kAdapters as ranked).
  struct Adapter {
    std::string slot;  // "0000:03:00.0"
    std::string key;   // its DRM card ("card0"), or the slot without one
    std::optional<double> load;
    std::optional<std::uint64_t> memory_used;
  };
  static constexpr std::size_t kAdapters = 4;
  struct Second {
    std::optional<CommandAnswer> answer;
    std::optional<double> primary_load;
    std::optional<std::uint64_t> primary_memory_used;
    std::vector<Adapter> adapters;
  };
  Second read(bool every_figure);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The processor's readings; the fan's chip is found once and kept.
class CpuReadingsSource {
 public:
  explicit CpuReadingsSource(MachineRoots roots);
  ~CpuReadingsSource();
  CpuReadingsSource(const CpuReadingsSource&) = delete;
  CpuReadingsSource& operator=(const CpuReadingsSource&) = delete;

  // {"max_clock", "fan_speed", "fan_max_speed"}; an error when the hwmon
  // folder cannot be listed.
  CommandAnswer answer();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orbel
