/*
 * Checks how the processor's temperature is found, from choosing a label up to reading whole
 * machines. Lists built in memory go to pick_cpu_sensor, and the lower casing of labels is tested
 * by itself. read_cpu_temperature then runs over fixture folders and serves as the reference for
 * CpuTemperatureReader, which lives across calls. The reader's tests read once before they change
 * their temporary tree, because only then can something it kept have gone stale.
 */
#include "cpu_temperature.h"

#include <gtest/gtest.h>

#include "../support/temp_tree.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orbel {
namespace {

// Keeps the order given, which the cases rely on because the first matching label wins. The fields
// after label and temperature get the same neutral values in each sensor.
std::vector<TemperatureSensor> sensors(std::initializer_list<std::pair<std::string, float>> list) {
  std::vector<TemperatureSensor> out;
  for (const auto& [label, temperature] : list) out.push_back({label, temperature, std::nullopt, ""});
  return out;
}

struct PickCase {
  // Becomes part of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<TemperatureSensor> sensors;
  std::optional<float> expected;  // the chosen sensor's reading; nullopt: none is chosen
};

class PickCpuSensor : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickCpuSensor, ChoosesFirstLabelContainingCpu) {
  const PickCase& c = GetParam();
  const TemperatureSensor* sensor = pick_cpu_sensor(c.sensors);
  if (c.expected) {
    // Stops the test here on null, before the reading is taken through the pointer.
    ASSERT_NE(sensor, nullptr);
    // Bit for bit: the reading is passed through, never rounded.
    EXPECT_EQ(sensor->temperature, *c.expected);
  } else {
    // The label is streamed only when the check fails, and then the pointer is not null.
    EXPECT_EQ(sensor, nullptr) << sensor->label;
  }
}

// The rule is a plain search for "cpu" in any case: "CPUTIN" matches, "c-pu" does not. The first
// match wins even when a later one is hotter, 45.5 before 99.0. Letters that only look alike, such
// as the Cyrillic one in "\xD0\xA1PU", do not count, and broken UTF-8 before " cpu" does not hide
// it. The string with the NUL is given its length of 4, since it would otherwise end at "cp".
INSTANTIATE_TEST_SUITE_P(
    Labels, PickCpuSensor,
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

// The label alone decides: a NaN under "CPU" is returned, not skipped for the 40.0 after it. isnan
// is needed because NaN never equals itself.
TEST(PickCpuSensor, NonFiniteReadingIsStillTheProcessors) {
  const auto list = sensors({{"CPU", std::numeric_limits<float>::quiet_NaN()}, {"CPU Core 0", 40.0f}});
  const TemperatureSensor* sensor = pick_cpu_sensor(list);
  ASSERT_NE(sensor, nullptr);
  EXPECT_TRUE(std::isnan(sensor->temperature));
}

TEST(LowerLabel, UsesFullUnicodeLowerCasing) {
  // Two bytes become three here, so a position in the lowered text need not be the same position
  // in the label.
  EXPECT_EQ(lower_label("\xC4\xB0"), "i\xCC\x87");  // U+0130 becomes i + combining dot above
  EXPECT_EQ(lower_label("ÇPU Température"), "çpu température");
  // The same capital gives two different letters depending on where it stands, so lowering one
  // letter at a time without its neighbours would fail.
  EXPECT_EQ(lower_label("ΣΑΣ"), "σας");  // final sigma
  // The invalid byte becomes U+FFFD and the text after it is still lowered. The literals are split
  // because C is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(lower_label("\xFF"
                        "CPU"),
            "\xEF\xBF\xBD"
            "cpu");
  // A default string_view has a null data pointer as well as no length.
  EXPECT_EQ(lower_label(std::string_view()), "");
  // A sequence cut short is one U+FFFD, as everywhere else in the program.
  EXPECT_EQ(lower_label("\xE2\x82"
                        "CPU"),
            "\xEF\xBF\xBD"
            "cpu");
}

struct MachineCase {
  const char* machine;
  // nullopt expects the message kNoCpuTemperature in place of a reading.
  std::optional<float> expected;
};

class ReadCpuTemperature : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ReadCpuTemperature, AnswersTheProcessorPackage) {
  const MachineCase& c = GetParam();
  // Reads the fixture in place, without a copy, since this test writes nothing.
  const TemperatureResult result =
      read_cpu_temperature(MachineRoots::under(std::string(ORBEL_FIXTURES "/") + c.machine));
  if (c.expected) {
    // The message is taken out only on failure, when the result holds the string and not the
    // float.
    ASSERT_TRUE(std::holds_alternative<float>(result)) << std::get<std::string>(result);
    EXPECT_EQ(std::get<float>(result), *c.expected);
  } else {
    // A root folder that does not exist ends here too, with the same message as a machine without
    // a processor sensor.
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
                           // Test names may not hold a dash: "intel-laptop" runs as "intellaptop".
                           // Two machines that differ only in dashes would clash.
                           std::erase(name, '-');
                           return name;
                         });

// The reader that keeps its sensors must answer as a fresh walk of the
// machine would, whatever changed between two calls.
struct CacheCase {
  const char* name;
  const char* machine;
  // Applied to the temporary copy between the reader's first and second read.
  std::function<void(const testing::TempTree&)> change;
};

class CachedReader : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CachedReader, AnswersAsAFreshWalk) {
  const CacheCase& c = GetParam();
  // A copy of the fixture, so the change does not reach the files other tests read.
  const testing::TempTree tree(c.machine);
  CpuTemperatureReader reader(tree.roots());
  EXPECT_EQ(reader.read(), read_cpu_temperature(tree.roots()));
  c.change(tree);
  // Taken after the change, so the case needs no expected value of its own; the reader only has to
  // agree with it.
  const TemperatureResult fresh = read_cpu_temperature(tree.roots());
  EXPECT_EQ(reader.read(), fresh);
  EXPECT_EQ(reader.read(), fresh);  // and again, from what it found
}

const char* const kPackage = "sys/class/hwmon/hwmon3/temp1_input";  // intel-laptop's "Package id 0"

// The cases cover a sensor that changes, breaks or goes away, and one that turns up where there
// was none. None states a temperature: for "garbage" or 999999 the right answer is whatever the
// fresh walk gives.
INSTANTIATE_TEST_SUITE_P(
    Changes, CachedReader,
    ::testing::Values(
        CacheCase{"NewReading", "intel-laptop", [](const auto& t) { t.write(kPackage, "51250\n"); }},
        CacheCase{"InputGone", "intel-laptop", [](const auto& t) { std::filesystem::remove(t / kPackage); }},
        CacheCase{"InputBroken", "intel-laptop", [](const auto& t) { t.write(kPackage, "garbage\n"); }},
        CacheCase{"InputOutOfRange", "intel-laptop", [](const auto& t) { t.write(kPackage, "999999\n"); }},
        CacheCase{"ChipGone", "intel-laptop",
                  [](const auto& t) { std::filesystem::remove_all(t / "sys/class/hwmon/hwmon3"); }},
        CacheCase{"HwmonGone", "intel-laptop",
                  [](const auto& t) { std::filesystem::remove_all(t / "sys/class/hwmon"); }},
        // A processor chip loaded after the first call, on a machine that had none.
        CacheCase{"ChipAppears", "acpi-only",
                  [](const auto& t) {
                    t.write("sys/class/hwmon/hwmon7/name", "coretemp\n");
                    t.write("sys/class/hwmon/hwmon7/temp1_label", "Package id 0\n");
                    t.write("sys/class/hwmon/hwmon7/temp1_input", "40000\n");
                  }},
        CacheCase{"ZoneAppears", "no-sensors",
                  [](const auto& t) {
                    // The processor can also turn up as a thermal zone, with no hwmon chip. A
                    // reader that remembered having found nothing would miss it.
                    t.write("sys/class/thermal/thermal_zone0/type", "x86_pkg_temp\n");
                    t.write("sys/class/thermal/thermal_zone0/temp", "47000\n");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above show only that reader and fresh walk agree, and would pass if both missed a
// change. Here the answers themselves are fixed: none, then 61000 read as 61.0, 63500 as 63.5,
// then none again.
TEST(CachedReader, SeesTheChangesThatMatter) {
  const testing::TempTree tree("acpi-only");
  CpuTemperatureReader reader(tree.roots());
  EXPECT_EQ(reader.read(), TemperatureResult(std::string(kNoCpuTemperature)));
  tree.write("sys/class/hwmon/hwmon7/name", "k10temp\n");
  tree.write("sys/class/hwmon/hwmon7/temp1_label", "Tctl\n");
  tree.write("sys/class/hwmon/hwmon7/temp1_input", "61000\n");
  // The first call found nothing, so this one has to look for sensors again.
  EXPECT_EQ(reader.read(), TemperatureResult(61.0f));
  tree.write("sys/class/hwmon/hwmon7/temp1_input", "63500\n");
  EXPECT_EQ(reader.read(), TemperatureResult(63.5f));
  // Only the input goes; the chip's name and label stay. The reader must give neither the 63.5 it
  // last read nor an error of another kind.
  std::filesystem::remove(tree / "sys/class/hwmon/hwmon7/temp1_input");
  EXPECT_EQ(reader.read(), TemperatureResult(std::string(kNoCpuTemperature)));
}

}  // namespace
}  // namespace orbel
