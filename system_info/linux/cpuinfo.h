// Vendor, brand and clock figures from /proc/cpuinfo.
//
//   CpuInfo parse_cpuinfo(std::string_view text);   // pure
//
// vendor_id: "vendor_id" (x86), else the name of the "CPU implementer" code
// (ARM: 0x41 → "ARM", ...), else the code itself; empty when none is given.
// brand: "model name", else "Processor" (older ARM kernels), else "Hardware";
// trimmed, empty when none is given. mhz: "cpu MHz" per "processor" number.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orbel {

struct CpuInfo {
  std::string vendor_id;
  std::string brand;
  std::map<unsigned, std::uint64_t> mhz;  // processor number → MHz (whole, truncated)

  bool operator==(const CpuInfo&) const = default;
};

CpuInfo parse_cpuinfo(std::string_view text);

// "0x41" → "ARM"; codes not known here are answered as given.
std::string arm_implementer_name(std::string_view code);

}  // namespace orbel
