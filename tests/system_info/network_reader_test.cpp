/*
 * Covers the network reader from its text helpers up to whole interface lists. Addresses are
 * parsed to bytes and formatted back to text, and list_interfaces is compared with exact entries
 * on fixture trees. On the running machine, where names and totals are unknown, only rules that
 * hold for any interface are checked.
 */
#include <gtest/gtest.h>

#include "network.h"
#include "../support/fixtures.h"

namespace orbel {
namespace {

using testing::fixture;

// The number of bytes is not fixed: "0:1:2" gives three, and one digit per part is enough. A final
// newline is accepted, but an empty part, a sign or more than two digits rejects the whole text.
TEST(ParseHardwareAddress, HexPairsOnly) {
  using Bytes = std::vector<std::uint8_t>;
  const std::pair<const char*, std::optional<Bytes>> cases[] = {
      {"3c:0a:F3:4e:b2:07\n", Bytes{0x3c, 0x0a, 0xf3, 0x4e, 0xb2, 0x07}},
      {"0:1:2", Bytes{0, 1, 2}},
      {"", std::nullopt},
      {"3c:0a:", std::nullopt},
      {"3c::0a", std::nullopt},
      {"3c0a", std::nullopt},
      {"zz:00", std::nullopt},
      {"-1:00", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parse_hardware_address(text), bytes) << text;
}

TEST(MacAddressText, LowerCaseHexWithLeadingZeros) {
  EXPECT_EQ(mac_address_text({0x00, 0x0f, 0xa0, 0xff, 0x01, 0xbc}), "00:0f:a0:ff:01:bc");
  EXPECT_EQ(mac_address_text({}), "00:00:00:00:00:00");
}

// Sets only the totals and the address. The since-last-reading counters keep their defaults, as a
// first listing has no earlier one to subtract.
NetworkEntry entry(const char* name, std::array<std::uint8_t, 6> mac, std::uint64_t rx, std::uint64_t tx,
                   std::uint64_t rx_packets, std::uint64_t tx_packets, std::uint64_t rx_errors,
                   std::uint64_t tx_errors) {
  NetworkEntry e;
  e.interface_name = name;
  e.total_received = rx;
  e.total_transmitted = tx;
  e.total_packets_received = rx_packets;
  e.total_packets_transmitted = tx_packets;
  e.total_errors_on_received = rx_errors;
  e.total_errors_on_transmitted = tx_errors;
  e.mac_address = mac;
  e.mac_address_str = mac_address_text(mac);
  return e;
}

TEST(ListInterfaces, FixtureMachines) {
  struct Case {
    const char* machine;
    std::vector<NetworkEntry> expected;
  };
  const Case cases[] = {
      // lo is loopback, docker0 is down.
      {"intel-laptop",
       {entry("wlp0s20f3", {0x3c, 0x0a, 0xf3, 0x4e, 0xb2, 0x07}, 18446744073709551000u, 987654321, 1234567, 765432,
              3, 0)}},
      // In ifindex order; wg0 has no hardware address; wlp6s0's counters are unreadable.
      {"amd-desktop",
       {entry("wlp6s0", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, 0, 0, 0, 0, 0, 0),
        entry("enp5s0", {0xa8, 0xa1, 0x59, 0x0c, 0x0d, 0xe2}, 52428800000, 7340032000, 41000000, 9000000, 0, 2)}},
      {"bare-container", {entry("eth0", {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, 10485760, 524288, 7000, 3000, 0, 0)}},
      {"no-such-machine", {}},
  };
  // Vectors compare in order, so wlp6s0 must come before enp5s0, which sorting by name would
  // reverse.
  for (const auto& c : cases) EXPECT_EQ(list_interfaces(MachineRoots::under(fixture(c.machine))), c.expected) << c.machine;
}

TEST(ListInterfaces, ThisMachineCountsSinceThePreviousReadingAsZero) {
  for (const NetworkEntry& e : list_interfaces(MachineRoots{})) {
    EXPECT_NE(e.interface_name, "lo");
    EXPECT_EQ(e.received + e.transmitted + e.packets_received + e.packets_transmitted + e.errors_on_received +
                  e.errors_on_transmitted,
              0u);
    // Six pairs of digits and five colons: 12 + 5 = 17.
    EXPECT_EQ(e.mac_address_str.size(), 17u);
  }
}

}  // namespace
}  // namespace orbel
