/*
 * Checks how the text of Linux's /proc/stat and /proc/cpuinfo becomes a list of processors with
 * usage and clock. The first tests feed literal text to the parsers and the usage arithmetic; the
 * later ones drive a ProcessorReader over a fixture directory, or through refresh_from, which
 * takes the file contents as arguments. The reader remembers the previous counters, so the order
 * of refreshes decides the result: the first measures from zero, a later one from the sample
 * before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "cpu_stat.h"
#include "cpuinfo.h"
#include "processors.h"
#include "../support/fixtures.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

// A literal with its embedded NULs.
template <std::size_t N>
constexpr std::string_view bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, so it is dropped. A string_view built from the bare
  // pointer would stop at the first embedded NUL and lose the rest of the binary cases.
  return {text, N - 1};
}

using testing::fixture;

struct StatCase {
  const char* what;
  std::string_view text;
  std::vector<CpuTimes> expected;
};

// In the full line busy is 1+2+3+6+7+8 = 27 and idle is 40+5 = 45. The 100 and 200 are left out
// because the kernel already includes guest time in user and guest_nice in nice. Sums saturate:
// the largest 64-bit value plus 1 stays there instead of wrapping to 0.
TEST(ParseCpuLines, IdleCountsIowaitAndGuestIsNotCountedTwice) {
  const StatCase cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"full line", "cpu  9 9 9 9 9 9 9 9 9 9\ncpu0 1 2 3 40 5 6 7 8 100 200\n", {{0, 1 + 2 + 3 + 6 + 7 + 8, 45}}},
      {"old kernel, four fields", "cpu3 10 0 5 100\n", {{3, 15, 100}}},
      {"three fields is malformed", "cpu0 1 2 3\n", {}},
      {"total line skipped", "cpu  1 2 3 4 5\n", {}},
      {"letters after cpu", "cpux 1 2 3 4\ncpu1a 1 2 3 4\n", {}},
      {"negative", "cpu0 -1 2 3 4\n", {}},
      {"overflow", "cpu0 99999999999999999999 2 3 4\n", {}},
      {"junk field", "cpu0 1 2 3 4 x\n", {}},
      {"no trailing newline", "intr 5\ncpu12 1 1 1 1", {{12, 3, 1}}},
      {"sums held at the top", "cpu0 18446744073709551615 1 0 18446744073709551615 1\n",
       {{0, ~std::uint64_t{0}, ~std::uint64_t{0}}}},
      {"binary", bytes("cpu0\0 1 2 3 4\n\xff"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_lines(c.text), c.expected) << c.what;
}

TEST(UsageBetween, MeasuresTheIntervalAndKeepsTheFigureWhenNoTickPassed) {
  // Busy and idle both advance by 50 here, giving 50%. The third argument is the figure already
  // shown; 7 matches no computed result, so getting it back below proves that nothing was
  // measured.
  EXPECT_FLOAT_EQ(usage_between({0, 100, 300}, {0, 150, 350}, 7.0f), 50.0f);
  EXPECT_FLOAT_EQ(usage_between({0, 0, 0}, {0, 25, 75}, 7.0f), 25.0f);
  EXPECT_FLOAT_EQ(usage_between({0, 5, 5}, {0, 5, 5}, 7.0f), 7.0f);
  // A counter that went backwards counts its previous value as 0.
  EXPECT_FLOAT_EQ(usage_between({0, 500, 500}, {0, 10, 30}, 7.0f), 25.0f);
}

struct CpuinfoCase {
  const char* what;
  std::string_view text;
  const char* vendor;
  const char* brand;
  // Whole megahertz by processor number, with the fraction cut off: 2494.999 gives 2494. A
  // processor whose clock is missing or unusable has no key, rather than a key holding 0.
  std::map<unsigned, std::uint64_t> mhz;
};

TEST(ParseCpuinfo, VendorBrandAndClockWithArmFallbacks) {
  // An ARM block's model name wins over Hardware, which serves as the brand when there is no model
  // name. In the garbage case 99999999999 does not fit the unsigned processor number, so the 5 MHz
  // after it belongs to no processor and is dropped.
  const CpuinfoCase cases[] = {
      {"x86", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)  \ncpu MHz\t\t: 2494.999\n"
              "processor\t: 1\ncpu MHz\t\t: 800\n",
       "GenuineIntel", "Intel(R) Xeon(R)", {{0, 2494}, {1, 800}}},
      {"arm, model name per block", "processor\t: 0\nmodel name\t: ARMv7 Processor rev 3 (v7l)\nCPU implementer\t: 0x41\n"
                                    "Hardware\t: BCM2711\n",
       "ARM", "ARMv7 Processor rev 3 (v7l)", {}},
      {"arm, Hardware only", "processor : 0\nCPU implementer : 0x51\nHardware : Qualcomm SDM845\n", "Qualcomm",
       "Qualcomm SDM845", {}},
      {"unknown implementer kept as written", "CPU implementer : 0x99\n", "0x99", "", {}},
      {"lower-case processor is a number, not a brand", "processor : 3\n", "", "", {}},
      {"MHz outside a block, or unreadable", "cpu MHz : 100\nprocessor : 0\ncpu MHz : fast\ncpu MHz : -1\n", "", "", {}},
      {"huge MHz", "processor : 0\ncpu MHz : 1e300\n", "", "", {}},
      {"garbage", bytes(":\n\0:\xff\n: : :\nprocessor : 99999999999\ncpu MHz : 5\n"), "", "", {}},
  };
  for (const auto& c : cases) {
    const CpuInfo info = parse_cpuinfo(c.text);
    EXPECT_EQ(info.vendor_id, c.vendor) << c.what;
    EXPECT_EQ(info.brand, c.brand) << c.what;
    EXPECT_EQ(info.mhz, c.mhz) << c.what;
  }
}

std::vector<ProcessorEntry> refreshed(const char* machine, int times = 1) {
  ProcessorReader reader(MachineRoots::under(fixture(machine)));
  std::vector<ProcessorEntry> cpus;
  for (int i = 0; i < times; ++i) reader.refresh(cpus);
  return cpus;
}

// Expected usage on a first refresh, where the earlier counters count as zero. The division is
// done in double and narrowed once at the end.
float since_boot(double busy, double idle) { return static_cast<float>(100.0 * busy / (busy + idle)); }

TEST(ProcessorReader, IntelLaptopFrequencyFromCpufreqElseCpuinfo) {
  const auto cpus = refreshed("intel-laptop");
  ASSERT_EQ(cpus.size(), 8u);
  const std::uint64_t mhz[] = {2800, 1190, 3100, 400, 2794, 4700, 1800, 2200};
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    EXPECT_EQ(cpus[i].name, "CPU " + std::to_string(i + 1));
    EXPECT_EQ(cpus[i].vendor_id, "GenuineIntel");
    EXPECT_EQ(cpus[i].brand, "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    EXPECT_EQ(cpus[i].frequency, mhz[i]) << i;
  }
  // cpu0: busy 10000+50+4000+120, idle 200000+300, since boot.
  EXPECT_FLOAT_EQ(cpus[0].cpu_usage, since_boot(14170, 200300));
}

TEST(ProcessorReader, AmdDesktopNumbersPresentProcessorsInOrder) {
  const auto cpus = refreshed("amd-desktop");
  // cpu5 is offline: eleven entries, named by position.
  ASSERT_EQ(cpus.size(), 11u);
  EXPECT_EQ(cpus[10].name, "CPU 11");
  EXPECT_EQ(cpus[0].brand, "AMD Ryzen 5 5600X 6-Core Processor");
  EXPECT_EQ(cpus[0].vendor_id, "AuthenticAMD");
  EXPECT_EQ(cpus[0].frequency, 3700u);
  EXPECT_EQ(cpus[5].frequency, 3769u);  // kernel cpu6: 3700 + 6 × 11.5
  // kernel cpu6: busy 20600+100+8060+200+6 steal, idle 406000+3000.
  EXPECT_FLOAT_EQ(cpus[5].cpu_usage, since_boot(28966, 409000));
}

TEST(ProcessorReader, ArmContainerHasNoClockFigures) {
  const auto cpus = refreshed("bare-container");
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[1], (ProcessorEntry{"CPU 2", 0, since_boot(14280, 201300), "ARM",
                                     "AArch64 Processor rev 4 (aarch64)"}));
}

TEST(ProcessorReader, FrequenciesAbove100GHzAreUnknown) {
  const testing::TempTree tree;
  // cpufreq files hold kHz and cpuinfo MHz, so 100000000 here and 100000 in the entry are the same
  // clock. cpu1 gets no cpufreq file, which leaves its oversized cpuinfo figure as the sole source
  // and its frequency at 0.
  const auto cpufreq = [&](int cpu, const char* khz) {
    tree.write(std::filesystem::path("sys/devices/system/cpu") / ("cpu" + std::to_string(cpu)) / "cpufreq/scaling_cur_freq",
               std::string(khz) + "\n");
  };
  cpufreq(0, "18446744073709551000");  // unknown: cpuinfo's figure stands in
  cpufreq(2, "100000000");             // exactly 100 GHz: taken
  ProcessorReader reader(tree.roots());
  std::vector<ProcessorEntry> cpus;
  reader.refresh_from(cpus, std::string("cpu0 1 0 0 1\ncpu1 1 0 0 1\ncpu2 1 0 0 1\n"),
                      std::string("processor : 0\ncpu MHz : 2000.0\n\nprocessor : 1\ncpu MHz : 18446744073709551\n\n"
                                  "processor : 2\ncpu MHz : 3000.0\n"),
                      true);
  ASSERT_EQ(cpus.size(), 3u);
  EXPECT_EQ(cpus[0].frequency, 2000u);
  EXPECT_EQ(cpus[1].frequency, 0u);
  EXPECT_EQ(cpus[2].frequency, 100000u);
}

TEST(ProcessorReader, UnreadableStatLeavesTheListAsItWas) {
  EXPECT_TRUE(refreshed("no-such-machine", 2).empty());

  ProcessorReader reader(MachineRoots::under(fixture("no-such-machine")));
  std::vector<ProcessorEntry> cpus;
  reader.refresh_from(cpus, std::string("cpu0 10 0 0 30\n"), std::nullopt, true);
  ASSERT_EQ(cpus.size(), 1u);
  const auto before = cpus;
  // nullopt stands for a stat file that could not be read; the next call passes one that has no
  // processor lines. Neither may clear or reset the entries.
  reader.refresh_from(cpus, std::nullopt, std::nullopt, true);
  reader.refresh_from(cpus, std::string("intr 5\n"), std::nullopt, true);
  EXPECT_EQ(cpus, before);
}

TEST(ProcessorReader, SecondSampleMeasuresTheIntervalAndFrequencyIsReadOnce) {
  ProcessorReader reader(MachineRoots::under(fixture("no-such-machine")));
  std::vector<ProcessorEntry> cpus;
  reader.refresh_from(cpus, std::string("cpu0 10 0 0 30\ncpu1 0 0 0 40\n"),
                      std::string("processor : 0\ncpu MHz : 1000\nprocessor : 1\ncpu MHz : 1100\n"), true);
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_FLOAT_EQ(cpus[0].cpu_usage, 25.0f);
  EXPECT_FLOAT_EQ(cpus[1].cpu_usage, 0.0f);
  EXPECT_EQ(cpus[1].frequency, 1100u);

  // cpu1 goes offline: it keeps its figure; cpu0 measures the new interval.
  reader.refresh_from(cpus, std::string("cpu0 40 0 0 40\n"),
                      std::string("processor : 0\ncpu MHz : 3000\n"), true);
  // Busy rose by 30 and idle by 10, so 30 / 40 = 75%; measuring from zero again would give 40 / 80
  // = 50%. The 3000 MHz offered is ignored because the clock was taken on the first refresh.
  EXPECT_FLOAT_EQ(cpus[0].cpu_usage, 75.0f);
  EXPECT_FLOAT_EQ(cpus[1].cpu_usage, 0.0f);
  EXPECT_EQ(cpus[0].frequency, 1000u);
  EXPECT_EQ(cpus[1].frequency, 1100u);

  // No tick between two samples: nothing to measure, the figure stays.
  reader.refresh_from(cpus, std::string("cpu0 40 0 0 40\n"), std::nullopt, true);
  EXPECT_FLOAT_EQ(cpus[0].cpu_usage, 75.0f);
}

TEST(ProcessorReader, FrequencyWaitsForTheFirstRefreshThatAsks) {
  ProcessorReader reader(MachineRoots::under(fixture("no-such-machine")));
  std::vector<ProcessorEntry> cpus;
  const std::string info = "processor : 0\ncpu MHz : 1000\n";
  // The cpuinfo text is the same in both calls, so the last argument alone decides whether clocks
  // are taken. A refresh that does not ask must leave frequencies_read() false, since clocks are
  // read once and the later request still has to fill them.
  reader.refresh_from(cpus, std::string("cpu0 1 0 0 1\n"), info, false);
  EXPECT_EQ(cpus[0].frequency, 0u);
  EXPECT_FALSE(reader.frequencies_read());
  reader.refresh_from(cpus, std::string("cpu0 2 0 0 2\n"), info, true);
  EXPECT_EQ(cpus[0].frequency, 1000u);
  EXPECT_TRUE(reader.frequencies_read());
}

}  // namespace
}  // namespace orbel
