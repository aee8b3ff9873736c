// "gpu_info": the machine's display adapters with their live figures, and
// "cpu_readings": the processor's maximum clock and fan.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "machine_roots.h"

namespace orbel {

// Holds what one answer needs from the last: the Intel load's previous
// sample, the loaded NVIDIA library and the names already looked up.
class GpuInfoSource {
 public:
  // `nvml_library`: see GpuReadingsReader.
  GpuInfoSource(MachineRoots roots, std::optional<std::string> nvml_library);

  ~GpuInfoSource();
  GpuInfoSource(const GpuInfoSource&) = delete;
  GpuInfoSource& operator=(const GpuInfoSource&) = delete;

  // A JSON list, the boot display device first, then by PCI address.
  std::string answer_json();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string cpu_readings_json(const MachineRoots& roots);

}  // namespace orbel
