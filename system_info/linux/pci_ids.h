// Vendor and device names from the PCI ID database (hwdata's pci.ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbel {

struct PciIdsNames {
  std::optional<std::string> vendor;  // e.g. "Intel Corporation"
  std::optional<std::string> device;  // e.g. "UHD Graphics 620"; only with a vendor
};

// Looks one vendor/device pair up in the text of a pci.ids file. Reads only the
// vendor list ("8086  Intel Corporation", then "\t5917  UHD Graphics 620");
// subsystem lines and the device-class list after it are ignored.
PciIdsNames lookup_pci_ids(std::string_view text, std::uint16_t vendor, std::uint16_t device);

}  // namespace orbel
