// The interface listing from <sys>/class/net/<if>/.
//
//   std::vector<NetworkEntry> list_interfaces(const MachineRoots& roots);
//
// Kept: interfaces whose operstate is "up", that have a hardware address
// (non-empty "address", addr_len not 0) and are not loopback. Ordered by
// ifindex, then name. Totals from statistics/{rx,tx}_{bytes,packets,errors}
// (0 when unreadable); every "since the previous reading" figure is 0 since
// each listing is new. mac_address holds the first six bytes of the address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries.h"
#include "machine_roots.h"

namespace orbel {

std::vector<NetworkEntry> list_interfaces(const MachineRoots& roots);

// One of an interface's statistics ("rx_bytes"); nothing when the file is
// missing or unreadable, which the listing's totals count as 0.
std::optional<std::uint64_t> interface_counter(const MachineRoots& roots, const std::string& interface,
                                               const char* name);

// "aa:bb:cc:dd:ee:ff" → bytes; nullopt unless every part is one or two hex digits.
std::optional<std::vector<std::uint8_t>> parse_hardware_address(std::string_view text);

}  // namespace orbel
