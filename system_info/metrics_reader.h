// Fills MetricsFigures from the machine's readers. One reader keeps what a
// share needs from one reading to the next (processor ticks, the process
// table, an Intel adapter's previous sample), so a reading's shares cover
// the time since the reading before; a first reading has none.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "machine_roots.h"
#include "metrics.h"

namespace orbel {

struct MetricsOptions {
  // How many of the processes holding the most resident memory to add; 0
  // adds none and never walks the process table.
  std::size_t top_processes = 0;
  // NVIDIA's management library for that driver's adapters, or none.
  std::optional<std::string> nvml_library;
};

class MetricsReader {
 public:
  MetricsReader(MachineRoots roots, MetricsOptions options);
  ~MetricsReader();
  MetricsReader(const MetricsReader&) = delete;
  MetricsReader& operator=(const MetricsReader&) = delete;

  // One reading of every figure.
  MetricsFigures read();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orbel
