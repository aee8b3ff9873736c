// `orbel-info metrics`: the machine's figures as OpenMetrics text on
// standard output, or, with --textfile, as a file for node_exporter's
// textfile collector, replaced whole each time (--every).
#pragma once

#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "machine_roots.h"

namespace orbel {

struct MetricsRequest {
  MachineRoots roots;
  std::optional<std::string> nvml_library;
  std::size_t top = 0;                      // --top N; 0: no process series
  std::optional<std::filesystem::path> textfile;
  std::optional<double> every;              // seconds; only with textfile
  std::optional<unsigned long long> count;  // writes, with every
  bool units = false;                       // --units: systemd's units' series
};

// Why `file` cannot be the textfile (its name, what it is, its folder), or
// nothing when it can. Leaves nothing behind.
std::optional<std::string> textfile_problem(const std::filesystem::path& file);

// Writes `text` to a temporary file in `file`'s folder and renames it over
// `file`, so a reader sees the old file or the new one, never a half-written one.
// The temporary is removed when anything fails. False with `why` filled on
// failure.
bool replace_file(const std::filesystem::path& file, const std::string& text, std::string& why);

// Runs the mode; `stops` (SIGINT, SIGTERM) are blocked by the caller when
// every is set. The exit status: 0 done or stopped, 1 a write failed.
int run_metrics(const MetricsRequest& request, const sigset_t& stops);

}  // namespace orbel
