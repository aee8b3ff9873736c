// Memory figures from /proc/meminfo.
//
//   MeminfoValues parse_meminfo(std::string_view text);     // pure
//   void apply_meminfo(MemoryFigures& m, const std::optional<std::string>& text);
//   void refresh_memory(MemoryFigures& m, const MachineRoots& roots);
//
// refresh_memory is the snapshot's memory refresh: installed = MemTotal,
// available = MemAvailable (MemFree + Buffers + Cached on kernels without it),
// both 0 when the file or the figure is missing; swap total = SwapTotal and
// swap used = SwapTotal − SwapFree (floored at 0), both kept as they were when
// either figure is missing. Used memory is MemoryFigures::used().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "entries.h"
#include "machine_roots.h"

namespace orbel {

// Each figure in bytes (the file gives kB); nullopt when its line is absent or malformed.
struct MeminfoValues {
  std::optional<std::uint64_t> mem_total;
  std::optional<std::uint64_t> mem_available;
  std::optional<std::uint64_t> mem_free;
  std::optional<std::uint64_t> buffers;
  std::optional<std::uint64_t> cached;
  std::optional<std::uint64_t> swap_total;
  std::optional<std::uint64_t> swap_free;
  std::optional<std::uint64_t> shmem;  // Shmem: tmpfs and shared memory

  bool operator==(const MeminfoValues&) const = default;
};

MeminfoValues parse_meminfo(std::string_view text);

// nullopt text means the file could not be read.
void apply_meminfo(MemoryFigures& memory, const std::optional<std::string>& text);

void refresh_memory(MemoryFigures& memory, const MachineRoots& roots);

}  // namespace orbel
