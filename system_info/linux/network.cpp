/*
 * Lists the network interfaces found in sysfs and reads their counters. Each folder passes a chain
 * of filters (state, loopback, address length, address) before its totals are read, and the
 * survivors are sorted at the end because a directory is walked in no fixed order. The files are
 * read one after another, so the totals of one entry are not a single instant.
 */
#include "network.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "hex.h"
#include "text_file.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kLoopbackFlag = 0x8;     // IFF_LOOPBACK
constexpr unsigned kLoopbackType = 772;     // ARPHRD_LOOPBACK

// Empty both when the file can't be read and when its text is not a number.
std::optional<std::uint64_t> counter_of(const fs::path& dir, const char* name) {
  const auto text = sysread::read_attribute(dir / "statistics" / name);
  return text ? sysread::parse_u64(*text) : std::nullopt;
}

std::uint64_t counter(const fs::path& dir, const char* name) { return counter_of(dir, name).value_or(0); }

// Any one of three signs is enough: the name, the hardware type or the flag bit. A file that is
// missing or doesn't parse just passes the question on to the next sign.
bool is_loopback(const fs::path& dir, const std::string& name) {
  if (name == "lo") return true;
  if (const auto type = sysread::read_attribute(dir / "type")) {
    if (sysread::parse_u64(*type) == kLoopbackType) return true;
  }
  if (const auto flags = sysread::read_attribute(dir / "flags")) {
    std::string_view hex = *flags;
    if (hex.starts_with("0x")) hex.remove_prefix(2);
    const auto value = parse_hex(hex, 8);
    // Flags 0x9 have the bit set (9 & 8 = 8), flags 0x1003 do not.
    if (value && (*value & kLoopbackFlag) != 0) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> interface_counter(const MachineRoots& roots, const std::string& interface,
                                               const char* name) {
  // With a slash, the name would reach into further folders, and a leading one would make
  // operator/ drop the sysfs root altogether.
  if (interface.find('/') != std::string::npos) return std::nullopt;
  return counter_of(roots.sys / "class/net" / interface, name);
}

std::optional<std::vector<std::uint8_t>> parse_hardware_address(std::string_view text) {
  text = sysread::trim(text);
  std::vector<std::uint8_t> bytes;
  if (text.empty()) return std::nullopt;
  while (true) {
    const auto colon = text.find(':');
    // Without a colon the count is npos, so the last part is the whole rest. After a trailing
    // colon the loop runs once more on an empty part, which fails the whole address.
    const std::string_view part = text.substr(0, colon);
    const auto value = parse_hex(part, 2);
    if (!value) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*value));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return bytes;
}

std::vector<NetworkEntry> list_interfaces(const MachineRoots& roots) {
  struct Found {
    std::uint64_t index;
    NetworkEntry entry;
  };
  std::vector<Found> found;
  std::error_code ec;
  // A folder that can't be opened gives an empty list; an error on the way ends the walk and keeps
  // what was found so far.
  for (fs::directory_iterator it(roots.sys / "class/net", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    const std::string name = dir.filename().string();
    // An unreadable state compares unequal to "up" as well, so such an interface is left out.
    if (sysread::read_attribute(dir / "operstate") != "up") continue;
    if (is_loopback(dir, name)) continue;
    // Only a length that was read and is 0 excludes the interface; a missing addr_len leaves the
    // decision to the address.
    if (const auto len = sysread::read_attribute(dir / "addr_len"); len && sysread::parse_u64(*len) == 0) {
      continue;
    }
    const auto address_text = sysread::read_attribute(dir / "address");
    const auto address = address_text ? parse_hardware_address(*address_text) : std::nullopt;
    if (!address || address->empty()) continue;

    Found f;
    const auto index = sysread::read_attribute(dir / "ifindex");
    // An interface without a usable index gets the largest value and so sorts last, by name among
    // its like.
    f.index = index ? sysread::parse_u64(*index).value_or(std::numeric_limits<std::uint64_t>::max())
                    : std::numeric_limits<std::uint64_t>::max();
    NetworkEntry& e = f.entry;
    e.interface_name = name;
    e.total_received = counter(dir, "rx_bytes");
    e.total_transmitted = counter(dir, "tx_bytes");
    e.total_packets_received = counter(dir, "rx_packets");
    e.total_packets_transmitted = counter(dir, "tx_packets");
    e.total_errors_on_received = counter(dir, "rx_errors");
    e.total_errors_on_transmitted = counter(dir, "tx_errors");
    // A longer address, such as InfiniBand's 20 bytes, is cut to six; a shorter one leaves the
    // remaining bytes at their initial value. The text is made from this array, so the copy must
    // come first.
    std::copy_n(address->begin(), std::min<std::size_t>(address->size(), 6), e.mac_address.begin());
    e.mac_address_str = mac_address_text(e.mac_address);
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.index != b.index ? a.index < b.index : a.entry.interface_name < b.entry.interface_name;
  });
  std::vector<NetworkEntry> entries;
  entries.reserve(found.size());
  for (auto& f : found) entries.push_back(std::move(f.entry));
  return entries;
}

}  // namespace orbel
