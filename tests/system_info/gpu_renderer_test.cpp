/*
 * Checks how a display adapter gets its name, from raw PCI data up to the renderer string. Lookups
 * in pci.ids text, parsing of sysfs hex values and composing of names are tested on plain strings
 * first. The tree cases then write small sys directories into a temporary root, run
 * read_pci_display_name on them and hold the result against the adapter that GpuInfoSource marks
 * as primary for the same root. Fixture machines cover whole roots, one test reads the machine it
 * runs on, and the last one sorts renderer strings into software and hardware.
 */
#include "gpu_renderer.h"

#include <gtest/gtest.h>

#include "../support/temp_tree.h"
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gpu_info.h"
#include "pci_display.h"
#include "pci_ids.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = ORBEL_FIXTURES;
// Built from kFixtures, so it must stay below it: globals in one source file are initialised in
// the order of their definitions.
const fs::path kPciIds = kFixtures / "pci.ids";

// Returns the whole fixture list as one string. If the file cannot be opened the result is empty,
// which shows up as failures in the cases that expect a vendor name.
std::string fixture_pci_ids() {
  std::ifstream in(kPciIds);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- pci.ids -----------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::uint16_t vendor;
  std::uint16_t device;
  // An empty optional means the lookup must find no line. The two are independent: a known vendor
  // with an unknown device expects a vendor name and no device name.
  std::optional<std::string> vendor_name;
  std::optional<std::string> device_name;
};

// The plain TEST further down can use the same suite name because the parameterised cases are
// registered under the prefix FixtureFile/.
class LookupPciIds : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupPciIds, FindsVendorAndDeviceLines) {
  // Static, so the file is read when the first case runs and then shared by the later ones in the
  // same process.
  static const std::string text = fixture_pci_ids();
  const LookupCase& c = GetParam();
  const PciIdsNames names = lookup_pci_ids(text, c.vendor, c.device);
  EXPECT_EQ(names.vendor, c.vendor_name);
  EXPECT_EQ(names.device, c.device_name);
}

// The lambda turns each case's name into the test's suffix, as in
// FindsVendorAndDeviceLines/IntelIgpu. GoogleTest therefore needs these names to be unique within
// the list and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    FixtureFile, LookupPciIds,
    ::testing::Values(
        // 5917 also appears as another vendor's device and as a subsystem id before the real line.
        LookupCase{"IntelIgpu", 0x8086, 0x5917, "Intel Corporation", "UHD Graphics 620"},
        LookupCase{"AmdDgpu", 0x1002, 0x73bf, "Advanced Micro Devices, Inc. [AMD/ATI]",
                   "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
        LookupCase{"FirstVendor", 0x0014, 0x7a00, "Loongson Technology LLC", "Hyper Transport Bridge Controller"},
        LookupCase{"LastDeviceBeforeClassList", 0x8086, 0x9d71, "Intel Corporation", "Sunrise Point-LP HD Audio"},
        // The next vendor's devices and the class list's lines are not this vendor's.
        LookupCase{"DeviceOfNextVendor", 0x1002, 0x1480, "Advanced Micro Devices, Inc. [AMD/ATI]", std::nullopt},
        LookupCase{"UnknownDevice", 0x8086, 0xabcd, "Intel Corporation", std::nullopt},
        LookupCase{"ClassListIsNotAVendor", 0x8086, 0x0000, "Intel Corporation", std::nullopt},
        LookupCase{"UnknownVendor", 0x1234, 0x5917, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookupPciIds, ToleratesCrLfUpperCaseAndJunk) {
  // Each line carries one irregularity: a vendor id with no separator before its name, a device id
  // with no name, an id that is not hex, an upper-case id with trailing blanks, and a subsystem
  // line that repeats the wanted device id 2503 with two tabs. Only the last line, with a single
  // tab, may supply the device name, and its trailing tab and carriage return must be gone from
  // the result.
  const std::string text =
      "8086Intel without separator\r\n"
      "\t5917\r\n"
      "zzzz  Not hex\r\n"
      "10DE  NVIDIA Corporation  \r\n"
      "\t\t2503 0000  subsystem first\r\n"
      "\t2503  GA106 [GeForce RTX 3060]\t\r\n";
  const PciIdsNames names = lookup_pci_ids(text, 0x10de, 0x2503);
  EXPECT_EQ(names.vendor, "NVIDIA Corporation");
  EXPECT_EQ(names.device, "GA106 [GeForce RTX 3060]");
  // The id 8086 does start a line in this text, but without the separator that line must not count
  // as a vendor.
  EXPECT_EQ(lookup_pci_ids(text, 0x8086, 0x5917).vendor, std::nullopt);
  EXPECT_EQ(lookup_pci_ids("", 0x8086, 0x5917).vendor, std::nullopt);
  // A last line without a newline still counts.
  EXPECT_EQ(lookup_pci_ids("8086  Intel Corporation", 0x8086, 0x5917).vendor, "Intel Corporation");
}

// --- sysfs and naming --------------------------------------------------------

TEST(ParseSysfsHex, ReadsWhatSysfsWrites) {
  // The 0x prefix may be in either case and the trailing newline is optional. The largest accepted
  // value here fills all 32 bits.
  EXPECT_EQ(parse_sysfs_hex("0x8086\n"), 0x8086u);
  EXPECT_EQ(parse_sysfs_hex("0x030000\n"), 0x030000u);
  EXPECT_EQ(parse_sysfs_hex("0X73BF"), 0x73bfu);
  EXPECT_EQ(parse_sysfs_hex("0xffffffff"), 0xffffffffu);
  // Several of these would get through strtoul, which skips leading blanks, takes a minus sign and
  // stops quietly at the first bad character. Here the whole text has to match, and the nine
  // digits of 0x123456789 are refused instead of being cut to 32 bits.
  for (const char* bad : {"", "\n", "8086\n", "0x", "0x\n", "0x80g6", "0x123456789", "-0x1", " 0x1", "0x1 2"}) {
    EXPECT_EQ(parse_sysfs_hex(bad), std::nullopt) << '"' << bad << '"';
  }
}

struct NameCase {
  const char* name;
  std::uint16_t vendor;
  std::uint16_t device;
  // Given by hand, so these cases test the composing alone and need no pci.ids text.
  PciIdsNames names;
  std::string expected;
};

class PciDeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PciDeviceName, ComposesVendorAndProductName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(pci_device_name(c.vendor, c.device, c.names), c.expected);
}

// A bracketed part at the end of the product name replaces the whole product name, matched from
// its outermost bracket: "Chip [Radeon [Pro] W5500]" becomes "Radeon [Pro] W5500". Brackets that
// are blank, unbalanced or followed by more text leave the name as it is. Without a device name
// the id stands in as four hex digits, and without a vendor both ids do, with leading zeros kept:
// 0x0100 gives "Device 1b36:0100".
INSTANTIATE_TEST_SUITE_P(
    Names, PciDeviceName,
    ::testing::Values(
        NameCase{"Plain", 0x8086, 0x5917, {"Intel Corporation", "UHD Graphics 620"},
                 "Intel Corporation UHD Graphics 620"},
        NameCase{"BracketedProduct", 0x10de, 0x2503, {"NVIDIA Corporation", "GA106 [GeForce RTX 3060]"},
                 "NVIDIA Corporation GeForce RTX 3060"},
        NameCase{"NestedBrackets", 0x1, 0x2, {"V", "Chip [Radeon [Pro] W5500]"}, "V Radeon [Pro] W5500"},
        NameCase{"BracketsNotAtEnd", 0x1, 0x2, {"V", "Chip [GT2] Mobile"}, "V Chip [GT2] Mobile"},
        NameCase{"EmptyBrackets", 0x1, 0x2, {"V", "Chip [ ]"}, "V Chip [ ]"},
        NameCase{"UnbalancedBracket", 0x1, 0x2, {"V", "Chip ]"}, "V Chip ]"},
        NameCase{"UnknownDevice", 0x8086, 0x3e9b, {"Intel Corporation", std::nullopt},
                 "Intel Corporation Device 3e9b"},
        NameCase{"UnknownVendor", 0x1b36, 0x0100, {std::nullopt, std::nullopt}, "Device 1b36:0100"}),
    [](const auto& info) { return std::string(info.param.name); });

// A /sys tree made for one case: device directory name → its files.
struct SysDevice {
  std::string address;
  // Pairs of file name and exact content. Nothing is added on writing, so a case that builds this
  // by hand supplies its own newline and can leave files out.
  std::vector<std::pair<std::string, std::string>> files;
};

// Ends each value with a newline, as sysfs does. Without boot_vga no such file is made, which is a
// different case from a file holding "0".
SysDevice device(std::string address, std::string class_code, std::string vendor, std::string id,
                 std::optional<std::string> boot_vga = std::nullopt) {
  SysDevice d{std::move(address), {{"class", class_code + "\n"}, {"vendor", vendor + "\n"}, {"device", id + "\n"}}};
  if (boot_vga) d.files.emplace_back("boot_vga", *boot_vga + "\n");
  return d;
}

// sys() is the path read_pci_display_name takes, while root() is what MachineRoots::under takes.
// Both point into the same tree, so the two readers can be compared on identical files.
class TempMachine {
 public:
  void add(const SysDevice& d) {
    for (const auto& [name, text] : d.files) tree_.write(fs::path("sys/bus/pci/devices") / d.address / name, text);
  }
  fs::path sys() const { return tree_ / "sys"; }
  const fs::path& root() const { return tree_.root(); }

 private:
  testing::TempTree tree_;
};

struct TreeCase {
  const char* name;
  std::vector<SysDevice> devices;
  std::optional<std::string> expected;
};

class ReadPciDisplayName : public ::testing::TestWithParam<TreeCase> {};

// The name "gpu_info" gives the adapter it marks for the graphics panel.
std::optional<std::string> primary_name(const MachineRoots& roots) {
  GpuInfoSource source(roots, std::nullopt);
  const CommandAnswer answer = source.answer();
  // EXPECT_TRUE records the failure but does not stop, so the return below is needed to keep a
  // failed answer from being parsed as the adapter list.
  EXPECT_TRUE(answer.ok) << answer.json;
  if (!answer.ok) return std::nullopt;
  const nlohmann::json adapters = nlohmann::json::parse(answer.json);
  for (const auto& adapter : adapters) {
    // at() throws when the key is absent, so a renamed field fails the test instead of looking
    // like a machine without a primary adapter.
    if (adapter.at("primary") == true) {
      // The first answer lists "the adapter" first.
      EXPECT_EQ(adapter, adapters.front());
      return adapter.at("name").get<std::string>();
    }
  }
  // Reached when the list is empty or marks no adapter, which matches the empty result
  // read_pci_display_name gives for a tree without a usable display device.
  return std::nullopt;
}

TEST_P(ReadPciDisplayName, NamesTheDisplaysAdapter) {
  const TreeCase& c = GetParam();
  TempMachine machine;
  for (const SysDevice& d : c.devices) machine.add(d);
  // The first check uses the fixture list and so covers the full name. The second passes no list,
  // so both sides are built from ids, such as "Device 8086:5917" for BootVgaWins, and differ when
  // the two readers choose adapters with different ids.
  EXPECT_EQ(read_pci_display_name(machine.sys(), {kPciIds}), c.expected);
  // One rule: the graphics panel shows the adapter the renderer's name is
  // read from (the tree has no pci.ids of its own: names by ids).
  EXPECT_EQ(primary_name(MachineRoots::under(machine.root())), read_pci_display_name(machine.sys(), {}));
}

// A boot_vga of 1 beats a lower address; with no boot mark, class 0x0300 beats other display
// classes, and then the lowest address wins whatever the order of writing. In
// GarbageFilesAreSkipped the valid device has the highest address, so any bad entry that got
// accepted would win and be noticed. There, 0x12345 does not fit a 16-bit device id, and 0x0300000
// has one digit too many: as a number it is 0x300000, whose base class is 0x30 and not 0x03.
INSTANTIATE_TEST_SUITE_P(
    Trees, ReadPciDisplayName,
    ::testing::Values(
        TreeCase{"NoDevicesFolder", {}, std::nullopt},
        TreeCase{"OnlyOtherClasses",
                 {device("0000:00:00.0", "0x060000", "0x8086", "0x5914"),
                  device("0000:00:1f.3", "0x040380", "0x8086", "0x9d71"),
                  // 0x30 is base class 0x00 with a sub class of 0x30, not a display controller.
                  device("0000:00:05.0", "0x003000", "0x8086", "0x5917")},
                 std::nullopt},
        TreeCase{"UnknownDeviceId", {device("0000:00:02.0", "0x030000", "0x8086", "0xabcd")},
                 "Intel Corporation Device abcd"},
        TreeCase{"UnknownVendor", {device("0000:00:02.0", "0x030000", "0x1234", "0x5678")}, "Device 1234:5678"},
        // Hybrid laptop: both VGA-compatible, the discrete one first by address; the boot VGA device wins.
        TreeCase{"BootVgaWins",
                 {device("0000:00:01.0", "0x030000", "0x10de", "0x2503", "0"),
                  device("0000:00:02.0", "0x030000", "0x8086", "0x5917", "1")},
                 "Intel Corporation UHD Graphics 620"},
        // The usual hybrid laptop: the discrete adapter is a 3D controller that drives no screen.
        TreeCase{"HybridLaptopShowsTheIntegrated",
                 {device("0000:00:02.0", "0x030000", "0x8086", "0x5917", "1"),
                  device("0000:01:00.0", "0x030200", "0x10de", "0x2503", "0")},
                 "Intel Corporation UHD Graphics 620"},
        // An AMD laptop: the integrated adapter sits at a higher address than the discrete one.
        TreeCase{"HybridLaptopBootDisplayBeforeAddress",
                 {device("0000:01:00.0", "0x030200", "0x10de", "0x2503", "0"),
                  device("0000:05:00.0", "0x030000", "0x1002", "0x73bf", "1")},
                 "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT"},
        // No boot display known (no boot_vga files, as on many ARM boards and some VMs).
        TreeCase{"BootDisplayMissingVgaFirst",
                 {device("0000:01:00.0", "0x030200", "0x10de", "0x2503"),
                  device("0000:03:00.0", "0x030000", "0x8086", "0x5917")},
                 "Intel Corporation UHD Graphics 620"},
        TreeCase{"BootDisplayMissingLowestAddress",
                 {device("0000:0b:00.0", "0x030000", "0x8086", "0x5917"),
                  device("0000:03:00.0", "0x030000", "0x1002", "0x73bf")},
                 "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT"},
        // Two discrete cards, the screen on the second.
        TreeCase{"TwoDiscreteCardsTheBootOne",
                 {device("0000:01:00.0", "0x030000", "0x10de", "0x2503", "0"),
                  device("0000:0b:00.0", "0x030000", "0x1002", "0x73bf", "1")},
                 "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT"},
        TreeCase{"VgaBeforeOtherDisplayClasses",
                 {device("0000:00:01.0", "0x038000", "0x10de", "0x2503"),
                  device("0000:00:02.0", "0x030000", "0x8086", "0x5917")},
                 "Intel Corporation UHD Graphics 620"},
        TreeCase{"LowestAddressAmongEquals",
                 {device("0000:0b:00.0", "0x030000", "0x1002", "0x73bf"),
                  device("0000:01:00.0", "0x030000", "0x10de", "0x2503")},
                 "NVIDIA Corporation GeForce RTX 3060"},
        TreeCase{"GarbageFilesAreSkipped",
                 {device("0000:00:01.0", "display", "0x8086", "0x5917"),
                  device("0000:00:01.1", "0x030000", "0xffff", "0xffff"),  // gone from the bus
                  device("0000:00:01.2", "0x030000", "0x10de", "0x12345"),
                  device("0000:00:01.3", "0x0300000", "0x10de", "0x2503"),
                  device("0000:00:01.4", "", "", ""), SysDevice{"0000:00:01.5", {{"class", "0x030000\n"}}},
                  device("0000:00:09.0", "0x030000", "0x1002", "0x73bf")},
                 "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT"},
        TreeCase{"OnlyGarbage",
                 {device("0000:00:01.0", "\xff\xfe", "0x8086", "0x5917"),
                  SysDevice{"0000:00:02.0", {{"vendor", "0x8086\n"}, {"device", "0x5917\n"}}}},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadPciDisplayName, FixtureMachines) {
  EXPECT_EQ(read_pci_display_name(kFixtures / "intel-laptop/sys", {kPciIds}), "Intel Corporation UHD Graphics 620");
  EXPECT_EQ(read_pci_display_name(kFixtures / "amd-desktop/sys", {kPciIds}),
            "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT");
}

TEST(ReadPciDisplayName, UsesFirstReadablePciIdsElseIds) {
  TempMachine machine;
  machine.add(device("0000:00:02.0", "0x030000", "0x8086", "0x5917"));
  // On Linux a file stream can open a directory and fail only when reading, so a successful open
  // is not enough to settle on a list.
  fs::create_directories(machine.root() / "a-directory");
  EXPECT_EQ(read_pci_display_name(machine.sys(), {machine.root() / "missing", machine.root() / "a-directory", kPciIds}),
            "Intel Corporation UHD Graphics 620");
  // With no readable list the adapter is still reported, by its ids; an empty result is kept for
  // having no adapter.
  EXPECT_EQ(read_pci_display_name(machine.sys(), {machine.root() / "missing"}), "Device 8086:5917");
  EXPECT_EQ(read_pci_display_name(machine.sys(), {}), "Device 8086:5917");
}

TEST(ReadGpuRenderer, FixtureRootsReadPciOnly) {
  // Fixture roots never ask this machine's GPU, and find pci.ids under the fixture's own root.
  const MachineRoots intel = MachineRoots::under(kFixtures / "intel-laptop");
  EXPECT_FALSE(intel.is_live());
  EXPECT_EQ(default_pci_ids_files(intel).front(), kFixtures / "intel-laptop/usr/share/hwdata/pci.ids");
  // No list is passed, so the product name has to come from the default files under this root. The
  // amd-desktop call below hands in the shared fixture list instead.
  EXPECT_EQ(read_gpu_renderer(intel), "Intel Corporation UHD Graphics 620");
  EXPECT_EQ(read_gpu_renderer(MachineRoots::under(kFixtures / "amd-desktop"), {kPciIds}),
            "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6800/6800 XT / 6900 XT");
  EXPECT_EQ(read_gpu_renderer(MachineRoots::under(kFixtures / "bare-container")), std::nullopt);
}

TEST(ReadGpuRenderer, LiveMachineAnswersWithoutCrashing) {
  // A default-constructed MachineRoots means the running machine, and its default paths carry no
  // root prefix. ASSERT ends the test here if that does not hold, before anything is read.
  ASSERT_TRUE(MachineRoots{}.is_live());
  EXPECT_EQ(default_pci_ids_files(MachineRoots{}).front(), fs::path("/usr/share/hwdata/pci.ids"));
  // Null is a fair answer here (a container without a display adapter); a string must not be empty.
  const std::optional<std::string> renderer = read_gpu_renderer(MachineRoots{});
  if (renderer) {
    EXPECT_FALSE(renderer->empty());
  }
  const std::optional<std::string>& cached = machine_gpu_renderer();
  // Comparing addresses shows that repeated calls return the same stored object.
  EXPECT_EQ(&cached, &machine_gpu_renderer());
  // Only the presence of a name is compared with the direct read, not its text.
  EXPECT_EQ(cached.has_value(), renderer.has_value());
}

// --- software renderers --------------------------------------------------------

TEST(IsSoftwareRenderer, KnowsMesaAndOtherRasterisers) {
  // The match ignores case, as LLVMPIPE shows, and works anywhere in the string, so a software
  // rasteriser wrapped by another layer, as in the zink entry, is still found.
  for (const char* software :
       {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa DRI swrast", "Software Rasterizer",
        "Google SwiftShader", "D3D12 (Microsoft Basic Render Driver)", "LLVMPIPE", "zink (llvmpipe (LLVM 15.0.6))"}) {
    EXPECT_TRUE(is_software_renderer(software)) << software;
  }
  // LLVM alone must not count as a sign of software rendering: the AMD and SVGA3D strings contain
  // it too. An empty string also counts as not software.
  for (const char* hardware :
       {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)",
        "NVIDIA GeForce RTX 3060/PCIe/SSE2", "SVGA3D; build: RELEASE;  LLVM;", "virgl (Intel UHD Graphics 620)",
        "Intel Corporation UHD Graphics 620", "", "llvm"}) {
    EXPECT_FALSE(is_software_renderer(hardware)) << hardware;
  }
}

}  // namespace
}  // namespace orbel
