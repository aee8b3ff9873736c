// Arbitrary /proc/cpuinfo text: vendor, brand and clock figures or empty ones.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cpuinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orbel::CpuInfo info = orbel::parse_cpuinfo(text);
  if (info.vendor_id.size() > size || info.brand.size() > size) std::abort();
  (void)orbel::arm_implementer_name(text);
  return 0;
}
