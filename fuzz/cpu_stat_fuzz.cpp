// Arbitrary /proc/stat text, sampled twice: the list is made once and every
// usage is a percentage.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "processors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t half = text.size() / 2;
  orbel::ProcessorReader reader(orbel::MachineRoots::under("/nonexistent-orbel-fuzz"));
  std::vector<orbel::ProcessorEntry> cpus;
  reader.refresh_from(cpus, text.substr(0, half), std::nullopt, false);
  const std::size_t made = cpus.size();
  reader.refresh_from(cpus, text.substr(half), std::nullopt, false);
  if (made != 0 && cpus.size() != made) std::abort();
  for (const auto& cpu : cpus) {
    if (!(cpu.cpu_usage >= 0.0f && cpu.cpu_usage <= 100.0f)) std::abort();
  }
  return 0;
}
