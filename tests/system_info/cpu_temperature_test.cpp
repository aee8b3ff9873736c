#include "cpu_temperature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orbel {
namespace {

std::vector<TemperatureSensor> sensors(std::initializer_list<std::pair<std::string, float>> list) {
  std::vector<TemperatureSensor> out;
  for (const auto& [label, temperature] : list) out.push_back({label, temperature, std::nullopt, ""});
  return out;
}

struct PickCase {
  const char* name;
  std::vector<TemperatureSensor> sensors;
  std::optional<float> expected;  // nullopt: the error text
};

class PickCpuTemperature : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickCpuTemperature, AnswersFirstLabelContainingCpu) {
  const PickCase& c = GetParam();
  const TemperatureResult result = pick_cpu_temperature(c.sensors);
  if (c.expected) {
    ASSERT_TRUE(std::holds_alternative<float>(result)) << std::get<std::string>(result);
    // Bit for bit: the reading is passed through, never rounded.
    EXPECT_EQ(std::get<float>(result), *c.expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "No se pudo encontrar la temperatura de la CPU");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, PickCpuTemperature,
    ::testing::Values(
        PickCase{"AtStart", sensors({{"CPU Package id 0", 45.5f}}), 45.5f},
        PickCase{"InMiddleMixedCase", sensors({{"k10temp cPu die", 50.0f}}), 50.0f},
        PickCase{"AtEnd", sensors({{"Temperature of the cpU", 51.0f}}), 51.0f},
        PickCase{"ExactlyThree", sensors({{"Cpu", 52.0f}}), 52.0f},
        PickCase{"InsideAWord", sensors({{"nct6798 CPUTIN", 40.5f}}), 40.5f},
        PickCase{"SeparatedLetters", sensors({{"c p u", 1.0f}, {"c-pu", 2.0f}, {"C_P_U", 3.0f}}), std::nullopt},
        PickCase{"OtherWords", sensors({{"processor", 1.0f}, {"Package id 0", 2.0f}, {"Computer", 3.0f}}),
                 std::nullopt},
        PickCase{"ShorterThanThree", sensors({{"cp", 1.0f}, {"pu", 2.0f}, {"c", 3.0f}, {"", 4.0f}}), std::nullopt},
        PickCase{"FirstOfTwoMatches", sensors({{"CPU Package id 0", 45.5f}, {"CPU Core 0", 99.0f}}), 45.5f},
        PickCase{"AfterNonMatches", sensors({{"acpitz", 30.0f}, {"nvme Composite", 38.85f}, {"CPU Tctl", 62.125f}}),
                 62.125f},
        PickCase{"EmptyList", {}, std::nullopt}, PickCase{"NotRounded", sensors({{"CPU", 45.85f}}), 45.85f},
        PickCase{"NonAsciiAround", sensors({{"İşlemci", 1.0f}, {"Température CPU", 52.25f}}), 52.25f},
        PickCase{"LookAlikeLetters", sensors({{"ÇPU", 1.0f}, {"\xD0\xA1PU", 2.0f}, {"ＣＰＵ", 3.0f}}), std::nullopt},
        PickCase{"InvalidUtf8", sensors({{"\xFF\xFE", 1.0f}, {"\xC3", 2.0f}, {"\xE2\x82 cpu", 3.0f}}), 3.0f},
        PickCase{"EmbeddedNulDoesNotJoinLetters", sensors({{std::string("cp\0u", 4), 1.0f}}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PickCpuTemperature, NonFiniteReadingIsPassedThrough) {
  const TemperatureResult result = pick_cpu_temperature(sensors({{"CPU", std::numeric_limits<float>::quiet_NaN()}}));
  ASSERT_TRUE(std::holds_alternative<float>(result));
  EXPECT_TRUE(std::isnan(std::get<float>(result)));
}

TEST(LowerLabel, UsesFullUnicodeLowerCasing) {
  EXPECT_EQ(lower_label("\xC4\xB0"), "i\xCC\x87");  // U+0130 becomes i + combining dot above
  EXPECT_EQ(lower_label("ÇPU Température"), "çpu température");
  EXPECT_EQ(lower_label("ΣΑΣ"), "σας");  // final sigma
  EXPECT_EQ(lower_label("\xFF"
                        "CPU"),
            "\xEF\xBF\xBD"
            "cpu");
  EXPECT_EQ(lower_label(std::string_view()), "");
}

struct MachineCase {
  const char* machine;
  std::optional<float> expected;
};

class ReadCpuTemperature : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ReadCpuTemperature, AnswersTheProcessorPackage) {
  const MachineCase& c = GetParam();
  const TemperatureResult result =
      read_cpu_temperature(MachineRoots::under(std::string(ORBEL_FIXTURES "/") + c.machine));
  if (c.expected) {
    ASSERT_TRUE(std::holds_alternative<float>(result)) << std::get<std::string>(result);
    EXPECT_EQ(std::get<float>(result), *c.expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), kNoCpuTemperature);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadCpuTemperature,
                         ::testing::Values(MachineCase{"intel-laptop", 45.5f},
                                           // Tctl, not the super-I/O "CPUTIN" numbered before it
                                           MachineCase{"amd-desktop", 62.125f},
                                           // "acpitz" is the machine, not the processor
                                           MachineCase{"acpi-only", std::nullopt},
                                           MachineCase{"no-sensors", std::nullopt},
                                           MachineCase{"unicode-sensor", 52.25f},
                                           MachineCase{"does-not-exist", std::nullopt}),
                         [](const auto& info) {
                           std::string name = info.param.machine;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace orbel
