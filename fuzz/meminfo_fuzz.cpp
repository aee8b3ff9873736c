// Arbitrary /proc/meminfo text: figures or defaults, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "meminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orbel::MemoryFigures memory{5, 6, 8, 7, {}, {}, {}};  // swap kept when the text lacks it
  orbel::apply_meminfo(memory, text);
  if (memory.used() > memory.total) std::abort();
  if (memory.swap_used > memory.swap_total) std::abort();
  return 0;
}
