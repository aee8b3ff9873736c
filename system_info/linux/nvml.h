// NVIDIA's management library (libnvidia-ml.so.1), loaded at run time when
// the proprietary driver is present: never linked against, never required.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gpu_readings.h"

namespace orbel {

class NvmlLibrary {
 public:
  // Loads `path` and starts the library; nothing (and nothing left loaded)
  // when either fails.
  static std::unique_ptr<NvmlLibrary> open(const std::string& path);
  // Shuts the library down and unloads it.
  ~NvmlLibrary();
  NvmlLibrary(const NvmlLibrary&) = delete;
  NvmlLibrary& operator=(const NvmlLibrary&) = delete;

  // The figures the library gives for the device at `pci_slot`
  // ("0000:01:00.0"); each one it cannot give stays empty.
  void read(const std::string& pci_slot, GpuReadings& out) const;

  // Per process, over every device: the busiest engine's share (percent) of
  // the samples taken after `since_us` (wall-clock microseconds), and the
  // video memory (bytes) it holds. No share without `since_us`; each figure
  // the library cannot give stays empty.
  struct ProcessFigures {
    std::optional<double> usage;
    std::optional<std::uint64_t> memory;
  };
  std::map<std::uint32_t, ProcessFigures> read_processes(std::optional<unsigned long long> since_us) const;

  struct Api;

 private:
  explicit NvmlLibrary(std::unique_ptr<Api> api);
  std::unique_ptr<Api> api_;
};

}  // namespace orbel
