// Each process's GPU use: from its DRM clients' usage statistics (amdgpu,
// i915, xe and the other drivers that publish them) and, for NVIDIA's own
// driver, from its management library's per-process figures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drm_usage.h"
#include "machine_roots.h"
#include "process_entry.h"

namespace orbel {

class NvmlLibrary;

class ProcessGpuReader {
 public:
  // `nvml_library`: loaded at the first reading where NVIDIA's kernel module
  // is present; none reads no NVIDIA figures. `walker`: none takes the one
  // shared by every reader of `roots.proc`.
  ProcessGpuReader(MachineRoots roots, std::optional<std::string> nvml_library,
                   std::shared_ptr<DrmWalker> walker = nullptr);
  ~ProcessGpuReader();
  ProcessGpuReader(const ProcessGpuReader&) = delete;
  ProcessGpuReader& operator=(const ProcessGpuReader&) = delete;

  // A new reading of these processes: each one's share is measured from its
  // last reading (none for a process not read in the last call).
  void sample(const std::vector<std::uint32_t>& pids);
  ProcessGpu of(std::uint32_t pid) const;

 private:
  MachineRoots roots_;
  std::optional<std::string> nvml_path_;
  std::unique_ptr<NvmlLibrary> nvml_;
  bool nvml_tried_ = false;
  std::optional<unsigned long long> nvml_since_us_;
  std::shared_ptr<DrmWalker> walker_;
  // The last reading's clients of each process read, and when.
  std::uint64_t last_ns_ = 0;
  std::map<std::uint32_t, DrmClients> last_clients_;
  std::map<std::uint32_t, ProcessGpu> figures_;
};

}  // namespace orbel
