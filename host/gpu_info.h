// "gpu_info": the machine's display adapters with their live figures, and
// "cpu_readings": the processor's maximum clock and fan.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gpu_readings.h"
#include "machine_roots.h"
#include "pci_ids.h"

namespace orbel {

// Holds what one answer needs from the last: the Intel load's previous
// sample, the loaded NVIDIA library and the names already looked up.
class GpuInfoSource {
 public:
  // `nvml_library`: see GpuReadingsReader.
  GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library);

  // A JSON list, the boot display device first, then by PCI address.
  std::string answer_json();

 private:
  PciIdsNames names_of(std::uint16_t vendor, std::uint16_t device);

  MachineRoots roots_;
  GpuReadingsReader reader_;
  std::mutex mutex_;
  // pci.ids is 1.5 MB: read once per adapter for the run, not every second.
  std::map<std::pair<std::uint16_t, std::uint16_t>, PciIdsNames> names_;
};

std::string cpu_readings_json(const MachineRoots& roots);

}  // namespace orbel
