// GPU load from the DRM usage statistics the kernel publishes for every open
// DRM file in /proc/<pid>/fdinfo/<fd> (i915, xe and others): busy time per
// engine, as nanoseconds ("drm-engine-render: 123 ns") or as GPU cycles
// against the GPU's own clock ("drm-cycles-rcs" over "drm-total-cycles-rcs").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbel {

struct DrmEngine {
  std::uint64_t busy = 0;                   // ns, or cycles
  std::optional<std::uint64_t> total_cycles;  // set for cycle counters
  unsigned capacity = 1;                    // engines of this class the figure covers
};

struct DrmClient {
  std::string pdev;  // "0000:00:02.0"
  std::uint64_t id = 0;
  std::map<std::string, DrmEngine, std::less<>> engines;
};

// One fdinfo text; nothing when it is not a DRM file that names its device
// and client.
std::optional<DrmClient> parse_drm_fdinfo(std::string_view text);

using DrmClients = std::map<std::pair<std::string, std::uint64_t>, DrmClient>;

// Every DRM client of every process under `proc` that can be seen, once
// each: dup'ed and inherited descriptors share their client id. Only
// descriptors that lead to /dev/dri are read.
DrmClients read_drm_clients(const std::filesystem::path& proc);

// Keeps the previous sample and answers each device's load over the interval:
// the busiest engine class, its busy time summed over the clients.
class DrmLoadMeter {
 public:
  void sample(DrmClients clients, std::uint64_t now_ns);
  // Percent; nothing before a second sample. A device no client uses is idle.
  std::optional<double> load(std::string_view pdev) const;

 private:
  DrmClients previous_;
  std::optional<std::uint64_t> previous_ns_;
  bool measured_ = false;
  std::map<std::string, double, std::less<>> loads_;
};

}  // namespace orbel
