/*
 * Checks which temperature sensors read_temperature_sensors finds under a sysfs root, and with
 * what labels, order and critical limits. The trees are either fixture directories below
 * ORBEL_FIXTURES, opened through read_machine, or temporary ones that a test fills with small text
 * files before reading. Results pass through rows, so that one vector comparison covers labels,
 * figures and order together. Input files hold thousandths of a degree Celsius: the text 45500 is
 * expected back as 45.5.
 */
#include "sensors.h"

#include <gtest/gtest.h>

#include "../support/temp_tree.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orbel {
namespace {

namespace fs = std::filesystem;

using Row = std::tuple<std::string, float, std::optional<float>>;  // label, temperature, critical
// An empty optional: no critical limit in an expected row, and no sensor at all in the table of
// range cases.
constexpr std::optional<float> kNone;

// Keeps the order of the sensors, so comparing two row vectors also checks the sorting. Fields
// other than these three are not compared.
std::vector<Row> rows(const std::vector<TemperatureSensor>& sensors) {
  std::vector<Row> out;
  for (const auto& s : sensors) out.emplace_back(s.label, s.temperature, s.critical);
  return out;
}

std::vector<Row> read_machine(const std::string& machine) {
  return rows(read_temperature_sensors(fs::path(ORBEL_FIXTURES) / machine / "sys"));
}

// Both limits are inclusive: 250000 gives 250.0 but 250001 gives nothing, and likewise -60000
// against -60001. The first case is the largest signed 64-bit number, which parses but is far out
// of range.
TEST(TemperatureSensors, ReadingsOutsideThePhysicalRangeAreUnknown) {
  const testing::TempTree tree;
  const fs::path sys = tree / "sys";
  // Starts with "sys" because write takes paths relative to the tree's root, while the reader gets
  // the full path of that directory.
  const fs::path chip = "sys/class/hwmon/hwmon0";
  tree.write(chip / "name", "coretemp\n");
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"9223372036854775807", kNone}, {"250001", kNone}, {"-60001", kNone},
      {"250000", 250.0f},             {"-60000", -60.0f}, {"45500", 45.5f}};
  for (const auto& [text, expected] : cases) {
    tree.write(chip / "temp1_input", std::string(text) + "\n");
    tree.write(chip / "temp1_crit", std::string(text) + "\n");
    const auto sensors = read_temperature_sensors(sys);
    if (!expected) {
      EXPECT_TRUE(sensors.empty()) << text;
      continue;
    }
    // Must be an ASSERT: it leaves the test before sensors[0] is reached on an empty vector.
    ASSERT_EQ(sensors.size(), 1u) << text;
    EXPECT_EQ(sensors[0].temperature, *expected) << text;
    EXPECT_EQ(sensors[0].critical, expected) << text;
  }
}

TEST(TemperatureSensors, IntelLaptop) {
  // hwmon entries are symlinks here; coretemp comes first and its cores in
  // number order (temp10 after temp3); the unreadable iwlwifi input is left
  // out; the thermal zones are not listed since hwmon has sensors.
  const std::vector<Row> expected = {
      {"CPU Package id 0", 45.5f, 100.0f}, {"CPU Core 0", 44.0f, 100.0f},     {"CPU Core 1", 47.0f, 100.0f},
      {"CPU Core 8", 43.0f, 100.0f},       {"CPU Core 9", 46.0f, 100.0f},     {"acpitz", 48.0f, 128.0f},
      {"nvme Composite", 38.85f, 84.85f},  {"nvme Sensor 1", 38.85f, kNone}, {"nvme Sensor 2", 41.85f, kNone},
      {"pch_cannonlake", 52.0f, kNone},
  };
  // Floats are compared exactly, so the reader's conversion must give the very float that a
  // literal such as 38.85f stands for.
  EXPECT_EQ(read_machine("intel-laptop"), expected);
}

TEST(TemperatureSensors, AmdDesktop) {
  // k10temp has no temp1 and lists Tctl (temp4) before Tccd1 (temp3); the
  // super-I/O chip's "CPUTIN" comes after the processor although numbered
  // before it; a directory and a garbage text as inputs are skipped;
  // hwmon10 after hwmon2.
  const std::vector<Row> expected = {
      {"CPU Tctl", 62.125f, kNone},         {"CPU Tccd1", 58.5f, kNone},          {"nvme Composite", 35.85f, 89.85f},
      {"nvme Sensor 1", 35.85f, kNone},     {"nct6798 SYSTIN", 33.0f, kNone},     {"nct6798 CPUTIN", 40.5f, kNone},
      {"amdgpu edge", 41.0f, 100.0f},       {"amdgpu junction", 43.0f, 110.0f},   {"nvme Composite", 31.85f, kNone},
  };
  // Two rows share the label "nvme Composite": equal labels are neither merged nor told apart.
  EXPECT_EQ(read_machine("amd-desktop"), expected);
}

TEST(TemperatureSensors, AcpiOnlyUsesThermalZone) {
  const std::vector<Row> expected = {{"acpitz", 27.8f, 105.0f}};
  EXPECT_EQ(read_machine("acpi-only"), expected);
}

// A missing directory gives an empty list just as a machine without sensors does, not an
// exception.
TEST(TemperatureSensors, NoSensorsOrNoSysAtAll) {
  EXPECT_TRUE(read_machine("no-sensors").empty());
  EXPECT_TRUE(read_machine("does-not-exist").empty());
}

// The bytes FF FE are not valid UTF-8, yet the reader must pass them on without replacing or
// dropping them.
TEST(TemperatureSensors, UnicodeLabelsKeptAsTheyAre) {
  const std::vector<Row> expected = {
      {"acpitz", 30.0f, kNone},
      {"nct6798 ÇPU İ", 40.0f, kNone},
      {"nct6798 \xFF\xFE", 41.0f, kNone},
      {"nct6798 Température CPU", 52.25f, kNone},
  };
  EXPECT_EQ(read_machine("unicode-sensor"), expected);
}

// A throwaway /sys tree for the cases no fixture machine shows.
class SysTree : public ::testing::Test {
 protected:
  // Paths are relative to the tree's root, which stands for /sys itself. The map writes them in
  // text order, whatever order a test lists them in.
  void write(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) tree_.write(path, text);
  }
  std::vector<TemperatureSensor> read() { return read_temperature_sensors(root_); }

  testing::TempTree tree_;
  // Has to stay below tree_: members are initialised in declaration order, and this one calls
  // tree_.root().
  const fs::path& root_ = tree_.root();
};

// A lone input takes just the chip's name, while several get their tempN added. Without a name
// file the directory's name serves, and a blank label counts as none, hence "hwmon2". The
// processor's chip moves ahead of hwmon0.
TEST_F(SysTree, UnlabelledInputsNamedAfterChip) {
  write({{"class/hwmon/hwmon0/name", "acpitz\n"},
         {"class/hwmon/hwmon0/temp1_input", "30000\n"},
         {"class/hwmon/hwmon0/temp2_input", "31000\n"},
         {"class/hwmon/hwmon1/name", "cpu_thermal\n"},
         {"class/hwmon/hwmon1/temp1_input", "-5500\n"},
         {"class/hwmon/hwmon2/temp2_input", "25000\n"},  // no name file
         {"class/hwmon/hwmon2/temp2_label", "  \n"}});    // blank label
  const std::vector<Row> expected = {
      {"CPU cpu_thermal", -5.5f, kNone}, {"acpitz temp1", 30.0f, kNone}, {"acpitz temp2", 31.0f, kNone},
      {"hwmon2", 25.0f, kNone}};
  EXPECT_EQ(rows(read()), expected);
}

// The label's rank beats the input number: Tdie is temp3 but comes first, and Tccd1 is temp1 but
// comes last.
TEST_F(SysTree, PackageBeforeTctlBeforeTheRest) {
  write({{"class/hwmon/hwmon0/name", "zenpower\n"},
         {"class/hwmon/hwmon0/temp1_label", "Tccd1\n"},
         {"class/hwmon/hwmon0/temp1_input", "50000\n"},
         {"class/hwmon/hwmon0/temp2_label", "Tctl\n"},
         {"class/hwmon/hwmon0/temp2_input", "70000\n"},
         {"class/hwmon/hwmon0/temp3_label", "Tdie\n"},
         {"class/hwmon/hwmon0/temp3_input", "60000\n"}});
  const std::vector<Row> expected = {
      {"CPU Tdie", 60.0f, kNone}, {"CPU Tctl", 70.0f, kNone}, {"CPU Tccd1", 50.0f, kNone}};
  EXPECT_EQ(rows(read()), expected);
}

// A number followed by other text, one too large to hold and a blank line each drop their input,
// whereas a bad critical text drops only the limit. The 1 in the misnamed files would be a valid
// 0.001 degrees, so only their names keep them out. The one surviving reading is still labelled
// with its number, temp4.
TEST_F(SysTree, GarbageReadingsAndNoiseSkipped) {
  write({{"class/hwmon/hwmon0/name", "nct6775\n"},
         {"class/hwmon/hwmon0/temp1_input", "45000 junk\n"},
         {"class/hwmon/hwmon0/temp2_input", "99999999999999999999999\n"},
         {"class/hwmon/hwmon0/temp3_input", "\n"},
         {"class/hwmon/hwmon0/temp4_input", "40000\n"},
         {"class/hwmon/hwmon0/temp4_crit", "hot\n"},
         {"class/hwmon/hwmon0/temp_input", "1\n"},
         {"class/hwmon/hwmon0/tempX_input", "1\n"},
         {"class/hwmon/hwmon0/fan1_input", "1200\n"},
         {"class/hwmon/hwmonX/temp1_input", "1\n"},
         {"class/hwmon/.gitkeep", ""}});
  const std::vector<Row> expected = {{"nct6775 temp4", 40.0f, kNone}};
  EXPECT_EQ(rows(read()), expected);
}

// The name and inputs may sit in the device subdirectory instead of the hwmon directory itself;
// labels and the CPU prefix work the same there.
TEST_F(SysTree, LegacyAttributesOnDevice) {
  write({{"class/hwmon/hwmon0/device/name", "k8temp\n"},
         {"class/hwmon/hwmon0/device/temp1_input", "41000\n"},
         {"class/hwmon/hwmon0/device/temp2_input", "42000\n"}});
  const std::vector<Row> expected = {{"CPU k8temp temp1", 41.0f, kNone}, {"CPU k8temp temp2", 42.0f, kNone}};
  EXPECT_EQ(rows(read()), expected);
}

// As text, thermal_zone10 sorts before thermal_zone2, so the order must come from the number. The
// critical limit is the temperature of the trip point whose type reads "critical", here 100000 for
// 100.0. Zone 4 has no numeric reading and is left out.
TEST_F(SysTree, ThermalZonesInNumberOrderProcessorFirst) {
  write({{"class/thermal/thermal_zone10/type", "iwlwifi_1\n"},
         {"class/thermal/thermal_zone10/temp", "35000\n"},
         {"class/thermal/thermal_zone2/type", "acpitz\n"},
         {"class/thermal/thermal_zone2/temp", "33000\n"},
         {"class/thermal/thermal_zone3/type", "x86_pkg_temp\n"},
         {"class/thermal/thermal_zone3/temp", "47000\n"},
         {"class/thermal/thermal_zone3/trip_point_0_type", "critical\n"},
         {"class/thermal/thermal_zone3/trip_point_0_temp", "100000\n"},
         {"class/thermal/thermal_zone4/type", "pch\n"},
         {"class/thermal/thermal_zone4/temp", "unavailable\n"}});
  const std::vector<Row> expected = {
      {"CPU x86_pkg_temp", 47.0f, 100.0f}, {"acpitz", 33.0f, kNone}, {"iwlwifi_1", 35.0f, kNone}};
  EXPECT_EQ(rows(read()), expected);
}

}  // namespace
}  // namespace orbel
