// The figures of a unit from its own cgroup (cgroup v2): processor share,
// memory, storage transfer rates and tasks. Read through the read lane with a
// deadline: a cgroup file can block like any other kernel file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine_roots.h"

namespace orbel::services {

using SampleClock = std::chrono::steady_clock;

struct UnitFigures {
  std::optional<double> cpu_usage;  // percent of one logical processor, as "process_list"'s
  std::optional<std::uint64_t> memory;
  std::optional<std::uint64_t> read_bytes;     // a second
  std::optional<std::uint64_t> written_bytes;  // a second
  std::optional<std::uint64_t> tasks;
  bool operator==(const UnitFigures&) const = default;
};

// One reading of one cgroup folder; `present` false when it is not there.
struct CgroupReading {
  bool present = false;
  SampleClock::time_point at;
  std::optional<std::uint64_t> usage_usec;  // cpu.stat
  std::optional<std::uint64_t> memory;      // memory.current
  std::optional<std::uint64_t> rbytes, wbytes;  // io.stat, summed over devices
  std::optional<std::uint64_t> tasks;       // pids.current, else cgroup.threads over the subtree
};

// The cgroup2 mount that holds systemd's units under `roots`:
// sys/fs/cgroup, or sys/fs/cgroup/unified on a machine with both trees.
std::optional<std::filesystem::path> find_unified_cgroup(const MachineRoots& roots);

// Whether a unit's ControlGroup is a path this reader follows: absolute,
// without "." or ".." pieces.
bool is_cgroup_path(const std::string& cgroup);

// Reads the folder now (on the calling thread), stamped with `at`.
CgroupReading read_cgroup(const std::filesystem::path& dir, SampleClock::time_point at);

// The figures of `now`, with rates over the time between `before` and `now`
// (none on a first reading or when a counter went back).
UnitFigures figures_between(const CgroupReading* before, const CgroupReading& now);

class CgroupSampler {
 public:
  using Now = std::function<SampleClock::time_point()>;
  explicit CgroupSampler(MachineRoots roots, Now now = [] { return SampleClock::now(); });

  // Reads each unit's cgroup (unit name, ControlGroup) once, on the read lane,
  // awaited until `deadline`. Nothing when the reads did not come back in
  // time (the caller keeps the last figures); otherwise figures for every
  // unit given, all null for a unit without a cgroup or whose cgroup is gone.
  std::optional<std::map<std::string, UnitFigures>> sample(
      const std::vector<std::pair<std::string, std::string>>& units, SampleClock::time_point deadline);

  // Drops the readings kept for rates: the next ones are first readings.
  void forget() { before_.clear(); }

 private:
  MachineRoots roots_;
  Now now_;
  std::optional<std::filesystem::path> mount_;
  bool mount_looked_ = false;
  std::map<std::string, CgroupReading> before_;
};

}  // namespace orbel::services
