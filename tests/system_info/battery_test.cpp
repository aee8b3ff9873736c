/*
 * Holds the battery reader to fixed numbers at three levels: bare arithmetic and text parsing, one
 * battery built from a property map, and the list read from a whole machine tree. The property
 * tests feed texts in sysfs units (micro-units, tenths of a degree) and expect joules, watts,
 * volts and seconds back. A figure that cannot be known has to come out as NaN, an unset optional
 * or a zero default, depending on the field. The list tests read fixture trees or a temporary one,
 * so no result depends on the battery of the machine running them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "batteries.h"
#include "battery_math.h"
#include "../support/fixtures.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

using testing::fixture;

constexpr auto C = ChargeState::Charging;
constexpr auto D = ChargeState::Discharging;

// Both functions answer to the same table. The expected values 0.5, 1 and 0 are exact in binary,
// so plain equality is enough.
TEST(BatteryMath, FractionsAreClamped) {
  const struct {
    float a, b, expected;
  } cases[] = {{50, 100, 0.5f}, {100, 100, 1.0f}, {120, 100, 1.0f}, {-5, 100, 0.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(state_of_charge(c.a, c.b), c.expected) << c.a << "/" << c.b;
    EXPECT_EQ(state_of_health(c.a, c.b), c.expected) << c.a << "/" << c.b;
  }
  // A share of nothing is unknown (written as null), never full.
  for (const float whole : {0.0f, -1.0f}) {
    // NaN equals nothing, itself included, hence isnan. The whole has to be checked before
    // clamping: 5/0 is infinity, which would clamp to a full 1, and 5/-1 would clamp to 0.
    EXPECT_TRUE(std::isnan(state_of_charge(0, whole)));
    EXPECT_TRUE(std::isnan(state_of_charge(5, whole)));
    EXPECT_TRUE(std::isnan(state_of_health(5, whole)));
  }
}

TEST(BatteryMath, Temperatures) {
  EXPECT_EQ(kelvin_to_celsius(std::nullopt), std::nullopt);
  EXPECT_EQ(kelvin_to_fahrenheit(std::nullopt), std::nullopt);
  // 303.15 - 273.15 = 30 °C, and 30 × 1.8 + 32 = 86 °F.
  EXPECT_FLOAT_EQ(*kelvin_to_celsius(303.15f), 30.0f);
  EXPECT_FLOAT_EQ(*kelvin_to_fahrenheit(303.15f), 86.0f);
  EXPECT_FLOAT_EQ(*kelvin_to_fahrenheit(0.0f), -459.67f);
}

// Time to full is (f - e) / r, so (100 - 50) / 5 = 10 s; time to empty is e / r. Both limits are
// inclusive: 36000 s (10 hours) and 864000 s (10 days) still count, one second more gives nothing.
// Over full would give (100 - 120) / 5 = -4 s, and a negative time is dropped. The NaN row matters
// because NaN compares false with every limit, so a lone "too long" check would let it through.
TEST(BatteryMath, TimeToFullAndEmptyWithTheirLimits) {
  const struct {
    const char* what;
    ChargeState state;
    float e, f, r;
    std::optional<float> full, empty;
  } cases[] = {
      {"charging", C, 50, 100, 5, 10.0f, std::nullopt},
      {"charging, already full", C, 100, 100, 5, 0.0f, std::nullopt},
      {"charging, over full", C, 120, 100, 5, std::nullopt, std::nullopt},
      {"charging, no rate", C, 50, 100, 0, std::nullopt, std::nullopt},
      {"charging, exactly 10 hours", C, 0, 36000, 1, 36000.0f, std::nullopt},
      {"charging, over 10 hours", C, 0, 36001, 1, std::nullopt, std::nullopt},
      {"discharging", D, 50, 100, 5, std::nullopt, 10.0f},
      {"discharging, exactly 10 days", D, 864000, 900000, 1, std::nullopt, 864000.0f},
      {"discharging, over 10 days", D, 864001, 900000, 1, std::nullopt, std::nullopt},
      {"discharging, no rate", D, 50, 100, 0, std::nullopt, std::nullopt},
      {"discharging, not a number", D, NAN, 100, 5, std::nullopt, std::nullopt},
      {"full", ChargeState::Full, 100, 100, 5, std::nullopt, std::nullopt},
      {"unknown", ChargeState::Unknown, 50, 100, 5, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each row goes through both functions, so a charging battery is also shown to have no time to
    // empty, and the reverse.
    EXPECT_EQ(time_to_full(c.state, c.e, c.f, c.r), c.full) << c.what;
    EXPECT_EQ(time_to_empty(c.state, c.e, c.r), c.empty) << c.what;
  }
}

TEST(PowerSupplyUevent, KeysLowerCasedFirstWins) {
  // The repeated ENERGY_NOW keeps 5, not 6. DEVTYPE lacks the prefix, "POWER_SUPPLY_=7" leaves an
  // empty key and STATUS has no equals sign, so all three are dropped. MODEL_NAME splits at its
  // first equals sign only and keeps "A=B".
  const auto p = parse_power_supply_uevent(
      "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_ENERGY_NOW=5\nPOWER_SUPPLY_ENERGY_NOW=6\nDEVTYPE=x\n"
      "POWER_SUPPLY_=7\nPOWER_SUPPLY_STATUS\nPOWER_SUPPLY_MODEL_NAME=A=B\n");
  EXPECT_EQ(p, (PowerSupplyProperties{{"name", "BAT0"}, {"energy_now", "5"}, {"model_name", "A=B"}}));
}

TEST(BatteryFromProperties, OnlySystemBatteries) {
  EXPECT_FALSE(battery_from_properties({}));
  EXPECT_FALSE(battery_from_properties({{"type", "Mains"}}));
  // Scope "Device" marks the battery of a peripheral such as a mouse; a missing scope, as in the
  // tests below, counts as the system's own.
  EXPECT_FALSE(battery_from_properties({{"type", "Battery"}, {"scope", "Device"}}));
  EXPECT_FALSE(battery_from_properties({{"type", "Battery"}, {"present", "0"}}));
  EXPECT_TRUE(battery_from_properties({{"type", "Battery"}, {"scope", "System"}}));
}

TEST(BatteryFromProperties, ChargeCountersTimesVoltageAndTemperature) {
  const auto b = battery_from_properties({{"type", "Battery"},
                                          {"status", "Charging"},
                                          {"technology", "NiMH"},
                                          {"voltage_now", "10000000"},
                                          {"charge_now", "2000000"},
                                          {"charge_full", "4000000"},
                                          {"charge_full_design", "5000000"},
                                          {"current_now", "-1000000"},
                                          {"temp", "305"},
                                          {"cycle_count", "-1"},
                                          {"model_name", "  "}});
  ASSERT_TRUE(b);
  // 20 Wh × 3600 = 72000 J.
  EXPECT_FLOAT_EQ(b->energy, 72000.0f);       // 2 Ah × 10 V = 20 Wh
  EXPECT_FLOAT_EQ(b->energy_full, 144000.0f);
  EXPECT_FLOAT_EQ(b->energy_full_design, 180000.0f);
  EXPECT_FLOAT_EQ(b->energy_rate, 10.0f);     // |−1 A| × 10 V
  EXPECT_FLOAT_EQ(b->voltage, 10.0f);
  EXPECT_FLOAT_EQ(b->state_of_charge, 0.5f);
  EXPECT_FLOAT_EQ(b->state_of_health, 0.8f);
  EXPECT_EQ(b->state, ChargeState::Charging);
  EXPECT_EQ(b->technology, CellChemistry::NickelMetalHydride);
  // "305" is in tenths of a degree: 30.5 °C + 273.15 = 303.65 K.
  EXPECT_FLOAT_EQ(*b->temperature_kelin, 303.65f);
  EXPECT_FLOAT_EQ(*b->temperature_celsius, 30.5f);
  // Floats near 303.65 lie about 0.00003 apart, and Fahrenheit stretches that by 1.8, so rounding
  // can reach the narrow tolerance of EXPECT_FLOAT_EQ; hence the wider bound.
  EXPECT_NEAR(*b->temperature_fahrenheit, 86.9f, 1e-4);
  // A count of -1 and a model of blanks only both read as not given.
  EXPECT_EQ(b->cycle_count, std::nullopt);
  EXPECT_EQ(b->model, std::nullopt);
  // (144000 - 72000) J / 10 W = 7200 s.
  EXPECT_FLOAT_EQ(*b->time_to_full, 7200.0f);
  EXPECT_EQ(b->time_to_empty, std::nullopt);
}

// Usable counters come before capacity: 30/40 gives 0.75 although capacity says 10. A full value
// of 0 makes the counters useless, so capacity 60 steps in, or the result stays unknown. The
// charge ratio needs no voltage, which cancels out.
TEST(BatteryFromProperties, StateOfChargeFromWhatTheDriverGives) {
  const float unknown = NAN;
  const struct {
    const char* what;
    PowerSupplyProperties figures;
    float expected;
  } cases[] = {
      {"capacity only", {{"capacity", "42"}}, 0.42f},
      {"capacity above 100", {{"capacity", "130"}}, 1.0f},
      {"charge counters, no voltage", {{"charge_now", "1500000"}, {"charge_full", "3000000"}}, 0.5f},
      {"energy counters win over capacity", {{"energy_now", "30"}, {"energy_full", "40"}, {"capacity", "10"}}, 0.75f},
      {"energy full 0", {{"energy_now", "5000000"}, {"energy_full", "0"}}, unknown},
      {"energy full 0, capacity given", {{"energy_now", "5"}, {"energy_full", "0"}, {"capacity", "60"}}, 0.6f},
      {"charge full 0", {{"charge_now", "5"}, {"charge_full", "0"}, {"voltage_now", "12000000"}}, unknown},
      {"nothing", {}, unknown},
      {"capacity not a number", {{"capacity", "full"}}, unknown},
  };
  for (const auto& c : cases) {
    PowerSupplyProperties p = c.figures;
    // Without this type the battery would be refused, whatever its figures.
    p.emplace("type", "Battery");
    const auto b = battery_from_properties(p);
    ASSERT_TRUE(b) << c.what;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(b->state_of_charge)) << c.what << ": " << b->state_of_charge;
    } else {
      EXPECT_FLOAT_EQ(b->state_of_charge, c.expected) << c.what;
    }
  }
}

// Each text fails in its own way: the voltage overflows 64 bits, "3.5" is not a whole number, and
// 4294967296 is 2^32, which must not wrap to a count of 0. Bad energy and voltage fall back to 0,
// while temperature and cycle count stay unset.
TEST(BatteryFromProperties, GarbageGivesDefaults) {
  const auto b = battery_from_properties({{"type", "Battery"},
                                          {"status", "Not charging"},
                                          {"technology", "LiMn"},
                                          {"energy_now", "lots"},
                                          {"voltage_now", "99999999999999999999999"},
                                          {"temp", "3.5"},
                                          {"cycle_count", "4294967296"}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->energy, 0.0f);
  EXPECT_EQ(b->voltage, 0.0f);
  EXPECT_EQ(b->state, ChargeState::Unknown);
  EXPECT_EQ(b->technology, CellChemistry::Unknown);
  EXPECT_EQ(b->temperature_kelin, std::nullopt);
  EXPECT_EQ(b->cycle_count, std::nullopt);
}

TEST(StatusAndTechnology, KernelTexts) {
  EXPECT_EQ(charge_state_from_status("Full"), ChargeState::Full);
  EXPECT_EQ(charge_state_from_status("Empty"), ChargeState::Empty);
  EXPECT_EQ(charge_state_from_status("Discharging"), ChargeState::Discharging);
  // Matching is case-sensitive: only the kernel's capitalised spelling counts.
  EXPECT_EQ(charge_state_from_status("charging"), ChargeState::Unknown);
  EXPECT_EQ(chemistry_from_technology("Li-ion"), CellChemistry::LithiumIon);
  EXPECT_EQ(chemistry_from_technology("Li-poly"), CellChemistry::LithiumPolymer);
  EXPECT_EQ(chemistry_from_technology("LiFe"), CellChemistry::LithiumIronPhosphate);
  EXPECT_EQ(chemistry_from_technology("NiCd"), CellChemistry::NickelCadmium);
  EXPECT_EQ(chemistry_from_technology("Unknown"), CellChemistry::Unknown);
}

TEST(ListBatteries, IntelLaptopListsTheLaptopBatteryOnly) {
  const auto listed = list_batteries(MachineRoots::under(fixture("intel-laptop")));
  const auto* batteries = std::get_if<std::vector<BatteryEntry>>(&listed);
  ASSERT_TRUE(batteries);
  BatteryEntry expected;
  // 1 µWh is 0.0036 J, so this is 147744 J. The entries are compared with ==, so the product is
  // taken in double and rounded to float once; another order could differ in the last bit.
  expected.energy = static_cast<float>(41040000 * 0.0036);  // µWh → J
  expected.energy_full = static_cast<float>(51300000 * 0.0036);
  expected.energy_full_design = static_cast<float>(57000000 * 0.0036);
  expected.energy_rate = 7.5f;
  expected.voltage = 12.1f;
  expected.state = ChargeState::Discharging;
  expected.technology = CellChemistry::LithiumPolymer;
  expected.cycle_count = 123;
  expected.vendor = "SMP";
  expected.model = "5B10W13975";
  expected.serial_number = "1234";
  expected.state_of_charge = expected.energy / expected.energy_full;
  expected.state_of_health = expected.energy_full / expected.energy_full_design;
  expected.time_to_empty = expected.energy / expected.energy_rate;
  // Comparing whole entries also checks the fields not set above, such as time to full, and that
  // no second battery is listed.
  EXPECT_EQ(*batteries, std::vector<BatteryEntry>{expected});
  // The expected ratios were computed from the other fields, so these lines tie them to known
  // numbers: 147744 / 184680 = 0.8, 184680 / 205200 = 0.9 and 147744 / 7.5 = 19699.2 s.
  EXPECT_FLOAT_EQ(expected.state_of_charge, 0.8f);
  EXPECT_FLOAT_EQ(expected.state_of_health, 0.9f);
  EXPECT_FLOAT_EQ(*expected.time_to_empty, 19699.2f);
}

TEST(ListBatteries, PeripheralOnlyOrNoFolderIsAnEmptyList) {
  for (const char* machine : {"amd-desktop", "bare-container"}) {
    const auto listed = list_batteries(MachineRoots::under(fixture(machine)));
    // get_if gives null when the result holds an error, which keeps "no batteries" apart from
    // "could not read".
    const auto* batteries = std::get_if<std::vector<BatteryEntry>>(&listed);
    ASSERT_TRUE(batteries) << machine;
    EXPECT_TRUE(batteries->empty()) << machine;
  }
}

TEST(ListBatteries, AnUnreadableFolderIsAnError) {
  const testing::TempTree tree;
  // A plain file where the folder belongs makes listing fail even for root, whom permission bits
  // would not stop.
  tree.write("sys/class/power_supply", "not a folder\n");
  const auto listed = list_batteries(tree.roots());
  const auto* error = std::get_if<BatteryError>(&listed);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("power supply"), std::string::npos) << error->message;
}

}  // namespace
}  // namespace orbel
