#include "meminfo.h"

#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace {

// "MemTotal:       16318480 kB" → bytes. A line without the kB unit is a
// page count (HugePages_*), never one of the figures we want.
std::optional<std::uint64_t> kib_value(std::string_view rest) {
  rest = sysread::trim(rest);
  if (rest.size() < 2 || rest.substr(rest.size() - 2) != "kB") return std::nullopt;
  const auto kib = sysread::parse_u64(rest.substr(0, rest.size() - 2));
  if (!kib) return std::nullopt;
  return sysread::saturating_mul(*kib, 1024);
}

}  // namespace

MeminfoValues parse_meminfo(std::string_view text) {
  MeminfoValues values;
  for (const std::string_view line : sysread::Lines(text)) {

    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::optional<std::uint64_t>* slot = nullptr;
    if (key == "MemTotal") slot = &values.mem_total;
    else if (key == "MemAvailable") slot = &values.mem_available;
    else if (key == "MemFree") slot = &values.mem_free;
    else if (key == "Buffers") slot = &values.buffers;
    else if (key == "Cached") slot = &values.cached;
    else if (key == "Shmem") slot = &values.shmem;
    else if (key == "SwapTotal") slot = &values.swap_total;
    else if (key == "SwapFree") slot = &values.swap_free;
    if (slot == nullptr || slot->has_value()) continue;  // the first line of a key wins
    *slot = kib_value(line.substr(colon + 1));
  }
  return values;
}

void apply_meminfo(MemoryFigures& memory, const std::optional<std::string>& text) {
  if (!text) {
    memory.total = 0;
    memory.available = 0;
    memory.cached.reset();
    memory.buffers.reset();
    memory.shared.reset();
    return;
  }
  const MeminfoValues v = parse_meminfo(*text);
  memory.cached = v.cached;
  memory.buffers = v.buffers;
  memory.shared = v.shmem;
  memory.total = v.mem_total.value_or(0);
  if (v.mem_available) {
    memory.available = *v.mem_available;
  } else if (v.mem_total && v.mem_free) {
    // Kernels before 3.14 have no MemAvailable; free plus page cache is the
    // usual estimate of what new allocations can get.
    const std::uint64_t estimate =
        sysread::saturating_add(sysread::saturating_add(*v.mem_free, v.buffers.value_or(0)), v.cached.value_or(0));
    memory.available = estimate < memory.total ? estimate : memory.total;
  } else {
    memory.available = 0;
  }
  if (v.swap_total && v.swap_free) {
    memory.swap_total = *v.swap_total;
    memory.swap_used = *v.swap_free < *v.swap_total ? *v.swap_total - *v.swap_free : 0;
  }
}

void refresh_memory(MemoryFigures& memory, const MachineRoots& roots) {
  apply_meminfo(memory, read_machine_file(roots.proc / "meminfo", kAttributeLimit));
}

}  // namespace orbel
