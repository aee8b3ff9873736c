// Each process's GPU use: from its DRM clients' usage statistics (amdgpu,
// i915, xe and the other drivers that publish them) and, for NVIDIA's own
// driver, from its management library's per-process figures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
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
  // `clock`: monotonic nanoseconds for the holders' full pass; empty: the real one.
  ProcessGpuReader(MachineRoots roots, std::optional<std::string> nvml_library,
                   std::shared_ptr<DrmWalker> walker = nullptr, std::function<std::uint64_t()> clock = {});
  ~ProcessGpuReader();
  ProcessGpuReader(const ProcessGpuReader&) = delete;
  ProcessGpuReader& operator=(const ProcessGpuReader&) = delete;

  // A new reading of these processes: each one's share is measured from its
  // last reading (none for a process not read in the last call).
  void sample(const std::vector<std::uint32_t>& pids);
  ProcessGpu of(std::uint32_t pid) const;
  // Each adapter's engines over the last call's interval, summed over the
  // processes read both times (each DRM client once).
  const std::vector<GpuEngineShares>& engines() const { return engines_; }

  // The processes (pid, start) that hold DRM clients with figures. Walking
  // every process's descriptors each second costs too much at thousands of
  // processes, so a process is looked at when first given, and every process
  // again by a full pass at most every kFullPassNs (what opened a GPU file
  // later is found then). Processes not given any more are forgotten.
  static constexpr std::uint64_t kFullPassNs = 20'000'000'000;
  std::vector<std::uint32_t> holders(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& processes);
  // Whether the next holders() walks every process.
  bool full_pass_due() const;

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
  std::vector<GpuEngineShares> engines_;
  // Holders: what each process looked at was (by start), and which hold clients.
  std::function<std::uint64_t()> clock_;
  std::optional<std::uint64_t> full_pass_ns_;
  std::unordered_map<std::uint32_t, std::uint64_t> looked_at_;
  std::set<std::uint32_t> holders_;
};

}  // namespace orbel
