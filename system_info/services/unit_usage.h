// The system manager's units as `orbel-info metrics --units` exposes them:
// each unit with a cgroup, its processor time, memory and tasks, read once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine_roots.h"

namespace orbel {

struct UnitUsage {
  std::string unit;
  std::optional<double> cpu_seconds;  // since the cgroup was made
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint64_t> tasks;
};

// Asks systemd's system manager for its units and their cgroups (none
// without one), then reads the cgroups under `roots` on the read lane,
// awaited until `wait` from now; a unit whose figures did not come in time,
// or whose cgroup is gone, is left out. Ordered by unit name.
std::vector<UnitUsage> read_unit_usage(const MachineRoots& roots, std::chrono::milliseconds wait);

}  // namespace orbel
