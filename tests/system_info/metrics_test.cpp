// The metrics text: its two formats, label escaping, figures left out, and
// the reader's shares between two readings.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "cpu_stat.h"
#include "metrics.h"
#include "metrics_reader.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

// Only modes 0 (user) and 3 (idle) get seconds. The other modes stay unset, so both formats must
// skip them instead of writing 0.
MetricsFigures one_cpu_and_memory() {
  MetricsFigures m;
  MetricsFigures::Cpu cpu;
  cpu.cpu = 3;
  cpu.seconds[0] = 12.5;
  cpu.seconds[3] = 100;
  cpu.busy_ratio = 0.25;
  m.cpus.push_back(cpu);
  m.memory_total_bytes = 8192;
  return m;
}

// The metadata lines carry the counter's family name without "_total", which only its samples add.
// Gauges use one name for both. The order within a family is TYPE, UNIT, HELP, and the comparison
// is exact, so order and line ends count too.
TEST(MetricsText, OpenMetricsNamesTheFamilyAndEndsWithEof) {
  EXPECT_EQ(metrics_text(one_cpu_and_memory(), MetricsFormat::OpenMetrics),
            "# TYPE orbel_cpu_seconds counter\n"
            "# UNIT orbel_cpu_seconds seconds\n"
            "# HELP orbel_cpu_seconds Processor time spent in each mode since boot, per logical processor.\n"
            "orbel_cpu_seconds_total{cpu=\"3\",mode=\"user\"} 12.5\n"
            "orbel_cpu_seconds_total{cpu=\"3\",mode=\"idle\"} 100\n"
            "# TYPE orbel_cpu_busy_ratio gauge\n"
            "# UNIT orbel_cpu_busy_ratio ratio\n"
            "# HELP orbel_cpu_busy_ratio Share of the last interval a logical processor was busy (all modes but "
            "idle and iowait).\n"
            "orbel_cpu_busy_ratio{cpu=\"3\"} 0.25\n"
            "# TYPE orbel_memory_total_bytes gauge\n"
            "# UNIT orbel_memory_total_bytes bytes\n"
            "# HELP orbel_memory_total_bytes Installed memory (MemTotal).\n"
            "orbel_memory_total_bytes 8192\n"
            "# EOF\n");
}

// Same figures as the OpenMetrics test, but here the metadata carries the sample name, "_total"
// included, and HELP comes before TYPE.
TEST(MetricsText, PrometheusFormNamesTheSamplesAndHasNoUnitOrEnd) {
  EXPECT_EQ(metrics_text(one_cpu_and_memory(), MetricsFormat::Prometheus),
            "# HELP orbel_cpu_seconds_total Processor time spent in each mode since boot, per logical processor.\n"
            "# TYPE orbel_cpu_seconds_total counter\n"
            "orbel_cpu_seconds_total{cpu=\"3\",mode=\"user\"} 12.5\n"
            "orbel_cpu_seconds_total{cpu=\"3\",mode=\"idle\"} 100\n"
            "# HELP orbel_cpu_busy_ratio Share of the last interval a logical processor was busy (all modes but "
            "idle and iowait).\n"
            "# TYPE orbel_cpu_busy_ratio gauge\n"
            "orbel_cpu_busy_ratio{cpu=\"3\"} 0.25\n"
            "# HELP orbel_memory_total_bytes Installed memory (MemTotal).\n"
            "# TYPE orbel_memory_total_bytes gauge\n"
            "orbel_memory_total_bytes 8192\n");
}

// A family without a single sample loses its HELP and TYPE lines as well, so empty figures give an
// empty text, or just the end mark in OpenMetrics.
TEST(MetricsText, WhatTheMachineDoesNotReportIsLeftOutWholly) {
  EXPECT_EQ(metrics_text({}, MetricsFormat::OpenMetrics), "# EOF\n");
  EXPECT_EQ(metrics_text({}, MetricsFormat::Prometheus), "");

  MetricsFigures m;
  m.memory_total_bytes = 100;  // no available figure: no used figure either
  m.swap_free_bytes = 5;       // no total: neither total nor used
  MetricsFigures::Battery battery;
  battery.battery = "BAT0";
  battery.voltage_volts = 12.1;
  m.batteries.push_back(battery);
  MetricsFigures::Gpu gpu;
  gpu.adapter = "0000:03:00.0";  // no driver, no figure
  m.gpus.push_back(gpu);
  MetricsFigures::Cpu cpu;
  // NaN is a value that is set, unlike the modes left empty, so the writer has to drop it by its
  // own check. As it is this processor's only figure, the whole CPU family disappears.
  cpu.seconds[5] = std::numeric_limits<double>::quiet_NaN();  // never written as a number
  m.cpus.push_back(cpu);
  EXPECT_EQ(metrics_text(m, MetricsFormat::Prometheus),
            "# HELP orbel_memory_total_bytes Installed memory (MemTotal).\n"
            "# TYPE orbel_memory_total_bytes gauge\n"
            "orbel_memory_total_bytes 100\n"
            "# HELP orbel_battery_voltage_volts Voltage of a battery.\n"
            "# TYPE orbel_battery_voltage_volts gauge\n"
            "orbel_battery_voltage_volts{battery=\"BAT0\"} 12.1\n");
}

// Each figure would go wrong under a simpler conversion. 0.1 + 0.2 is not the double nearest 0.3,
// so "0.3" would read back as another number. The largest 64-bit count has no exact double and
// would come out as 18446744073709551616, so integers must not pass through one.
TEST(MetricsText, FiguresAreWrittenAsScrapersParseThem) {
  MetricsFigures m;
  MetricsFigures::Gpu gpu;
  gpu.adapter = "a";
  gpu.clock_hertz = 2.4e9;      // whole: no exponent
  gpu.busy_ratio = 0.1 + 0.2;   // the shortest digits that read back the same
  gpu.memory_used_bytes = ~std::uint64_t{0};
  m.gpus.push_back(gpu);
  const std::string text = metrics_text(m, MetricsFormat::Prometheus);
  EXPECT_NE(text.find("orbel_gpu_clock_hertz{adapter=\"a\"} 2400000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("orbel_gpu_busy_ratio{adapter=\"a\"} 0.30000000000000004\n"), std::string::npos) << text;
  EXPECT_NE(text.find("orbel_gpu_memory_used_bytes{adapter=\"a\"} 18446744073709551615\n"), std::string::npos)
      << text;
}

TEST(MetricsText, UnitSeriesByUnitNameAndWithoutWhatTheCgroupLacks) {
  MetricsFigures m;
  m.units.push_back({"ssh.service", 1.5, std::nullopt, 3});
  m.units.push_back({"getty@tty1.service", 0.25, 4096, 1});
  EXPECT_EQ(metrics_text(m, MetricsFormat::Prometheus),
            "# HELP orbel_unit_cpu_seconds_total Processor time used by a systemd unit's processes, from its cgroup.\n"
            "# TYPE orbel_unit_cpu_seconds_total counter\n"
            "orbel_unit_cpu_seconds_total{unit=\"ssh.service\"} 1.5\n"
            "orbel_unit_cpu_seconds_total{unit=\"getty@tty1.service\"} 0.25\n"
            "# HELP orbel_unit_memory_bytes Memory charged to a systemd unit's cgroup.\n"
            "# TYPE orbel_unit_memory_bytes gauge\n"
            "orbel_unit_memory_bytes{unit=\"getty@tty1.service\"} 4096\n"
            "# HELP orbel_unit_tasks Tasks in a systemd unit's cgroup.\n"
            "# TYPE orbel_unit_tasks gauge\n"
            "orbel_unit_tasks{unit=\"ssh.service\"} 3\n"
            "orbel_unit_tasks{unit=\"getty@tty1.service\"} 1\n");
}

// Each character is escaped exactly once: backslash, quote, newline become six characters, and a
// later pass over backslashes would double those just added. An invalid byte turns into U+FFFD (ef
// bf bd). The accented literal is split before "fica" because the f would otherwise be read as
// another hex digit of the escape.
TEST(EscapedLabelValue, EscapesWhatEndsOrBreaksAValueAndRepairsUtf8) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "CPU Package id 0", "CPU Package id 0"},
      {"double quote", "Zone \"A\"", "Zone \\\"A\\\""},
      {"backslash", "C:\\fan", "C:\\\\fan"},
      {"newline", "two\nlines", "two\\nlines"},
      {"all at once at the ends", "\\\"\n", "\\\\\\\"\\n"},
      {"invalid UTF-8", "bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"valid UTF-8 kept", "Gr\xc3\xa1" "fica", "Gr\xc3\xa1" "fica"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped_label_value(c.in), c.out) << c.what;
}

TEST(ParseCpuModeLines, KeepsOnlyTheModesTheLineGives) {
  // The "cpu" line is the sum over all processors and is skipped, and cpu2 with only two fields is
  // dropped. cpu0 has ten fields, but known stops at 8, which leaves out the two guest fields.
  const auto cpus = parse_cpu_mode_lines("cpu  1 2 3 4\ncpu0 1 2 3 4 5 6 7 8 9 10\ncpu1 10 0 5 100\ncpu2 1 2\n");
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[0].known, 8u);
  EXPECT_EQ(cpus[0].ticks[7], 8u);  // steal; guest time is inside user already
  EXPECT_EQ(cpus[1].id, 1u);
  EXPECT_EQ(cpus[1].known, 4u);
}

// The reader on a fixture machine whose /proc/stat the test moves on.
TEST(MetricsReader, SharesCoverTheTimeSinceTheReadingBefore) {
  const testing::TempTree tree("metrics-machine");
  tree.write("proc/stat", "cpu0 100 0 100 800 0 0 0 0\ncpu1 0 0 0 1000\n");
  // One reader serves both readings, since the busy share is the difference from what it kept of
  // the last one. A new reader would have nothing to compare with.
  MetricsReader reader(tree.roots(), {});
  const MetricsFigures first = reader.read();
  ASSERT_EQ(first.cpus.size(), 2u);
  EXPECT_FALSE(first.cpus[0].busy_ratio) << "nothing to compare a first reading with";
  EXPECT_DOUBLE_EQ(first.cpus[0].seconds[0].value(), 1.0);  // 100 ticks of USER_HZ 100
  EXPECT_FALSE(first.cpus[1].seconds[4]) << "a four-field line has no iowait";

  // cpu0: 150 busy of 200 ticks; cpu1: no tick passed; cpu2 came online.
  tree.write("proc/stat", "cpu0 200 0 150 850 0 0 0 0\ncpu1 0 0 0 1000\ncpu2 5 0 0 5\n");
  // For cpu0 user grew by 100, system by 50 and idle by 50, so 150 / 200 = 0.75. cpu1 would be 0 /
  // 0, so it gets no share instead of a made-up 0.
  const MetricsFigures second = reader.read();
  ASSERT_EQ(second.cpus.size(), 3u);
  EXPECT_DOUBLE_EQ(second.cpus[0].busy_ratio.value(), 0.75);
  EXPECT_FALSE(second.cpus[1].busy_ratio) << "no tick passed";
  EXPECT_FALSE(second.cpus[2].busy_ratio) << "new since the reading before";
}

TEST(MetricsReader, ProcessSeriesOnlyWhenAskedAndTheirShareFromTheSecondReading) {
  const testing::TempTree tree("metrics-machine");
  MetricsReader none(tree.roots(), {});
  EXPECT_TRUE(none.read().top_processes.empty());

  // The 1 is how many processes to list. With the default options above the list stays empty.
  MetricsReader top(tree.roots(), {1, std::nullopt});
  const MetricsFigures first = top.read();
  ASSERT_EQ(first.top_processes.size(), 1u);
  EXPECT_EQ(first.top_processes[0].pid, 42u);  // the one holding the most memory
  EXPECT_FALSE(first.top_processes[0].cpu_ratio);
  // Calls read() on the same reader again: the processor share needs a previous reading of the
  // process, even if it used no time in between.
  EXPECT_TRUE(top.read().top_processes.at(0).cpu_ratio);
}

// /proc is walked again only when the kernel's task counters moved: tasks
// started ("processes" in /proc/stat) or alive (/proc/loadavg).
TEST(MetricsReader, ProcessesAreCountedAgainWhenATaskStartedOrEnded) {
  const testing::TempTree tree("metrics-machine");
  MetricsReader reader(tree.roots(), {});
  EXPECT_EQ(reader.read().processes, 2u);
  // Adds a process folder but leaves both counters alone, so the count has to stay at 2. This
  // shows that the walk is really skipped and not just repeated with the same result.
  tree.write("proc/43/stat", "43 (new) S 1 43 43 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 300 0 0\n");
  EXPECT_EQ(reader.read().processes, 2u) << "no counter moved: the walk before stands";
  tree.write("proc/stat", "cpu0 1 2 3 4\nprocesses 4322\n");
  EXPECT_EQ(reader.read().processes, 3u) << "a task started";
  std::filesystem::remove_all(tree / "proc/43");
  tree.write("proc/loadavg", "0.10 0.20 0.30 3/344 6789\n");
  EXPECT_EQ(reader.read().processes, 2u) << "a task ended";
  // /proc/stat still has its counter here, so the loss of loadavg alone is enough to force a walk.
  // proc/44 is an empty folder and still counts: the count goes by the folder, not by a readable
  // stat.
  std::filesystem::remove(tree / "proc/loadavg");
  std::filesystem::create_directories(tree / "proc/44");
  EXPECT_EQ(reader.read().processes, 3u) << "without the counters every reading walks";
}

TEST(MetricsReader, AnEmptyTreeGivesNoFigureAtAll) {
  const testing::TempTree tree;
  // Gives the tree a proc folder with no process in it. Three top processes are asked for, yet
  // neither they nor a process count of 0 may show up in the text.
  tree.write("proc/.keep", "");
  MetricsReader reader(tree.roots(), {3, std::nullopt});
  EXPECT_EQ(metrics_text(reader.read(), MetricsFormat::OpenMetrics), "# EOF\n");
}

}  // namespace
}  // namespace orbel
