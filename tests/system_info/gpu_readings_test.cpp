// Display adapters' figures and the processor fan: the DRM load between two
// samples, the fan's choice and what is kept of it, the adapters' list and
// the panel's adapter, the NVIDIA library's absence, stand-in, start and
// shutdown, amdgpu's clock, hostile trees, and the answers orbel-info gives
// for each fixture machine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "../support/orbel_info_run.h"
#include "../support/temp_tree.h"
#include "cpu_readings.h"
#include "drm_usage.h"
#include "gpu_info.h"
#include "gpu_readings.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

// --- DRM usage statistics --------------------------------------------------

std::string fdinfo(const char* pdev, unsigned client, unsigned long long render_ns, unsigned long long video_ns) {
  // Keys are followed by a colon and a tab, and the plain file fields come first, as in a real
  // fdinfo file. Only the video engine states a capacity, so a second of render time weighs twice
  // as much as a second of video time.
  return "pos:\t0\nflags:\t02100002\ndrm-driver:\ti915\ndrm-client-id:\t" + std::to_string(client) +
         "\ndrm-pdev:\t" + pdev + "\ndrm-engine-render:\t" + std::to_string(render_ns) +
         " ns\ndrm-engine-video:\t" + std::to_string(video_ns) + " ns\ndrm-engine-capacity-video:\t2\n";
}

// Keys each client by device and id, since an id alone may repeat on another device. Should two
// texts carry the same pair, try_emplace keeps the first.
DrmClients clients_of(std::initializer_list<std::string> texts) {
  DrmClients clients;
  for (const std::string& text : texts) {
    auto client = parse_drm_fdinfo(text);
    EXPECT_TRUE(client) << text;
    // The key is copied from pdev before the call, and the value is moved only inside try_emplace,
    // so the key is not built from an emptied string.
    if (client) clients.try_emplace({client->pdev, client->id}, std::move(*client));
  }
  return clients;
}

TEST(DrmUsage, ParsesEnginesCapacitiesAndCycles) {
  const auto ns = parse_drm_fdinfo(fdinfo("0000:00:02.0", 7, 8123456789, 40));
  ASSERT_TRUE(ns);
  EXPECT_EQ(ns->pdev, "0000:00:02.0");
  EXPECT_EQ(ns->id, 7u);
  EXPECT_EQ(ns->engines.at("render").busy, 8123456789u);
  EXPECT_EQ(ns->engines.at("video").capacity, 2u);
  // The capacity line begins with the same "drm-engine-" as the busy times, so matching on that
  // prefix alone would invent an engine.
  EXPECT_FALSE(ns->engines.contains("capacity-video"));

  // This form counts GPU cycles and gives the cycles elapsed beside them, in place of nanoseconds
  // of busy time.
  const auto cycles = parse_drm_fdinfo(
      "drm-driver:\txe\ndrm-client-id:\t31\ndrm-pdev:\t0000:03:00.0\ndrm-cycles-rcs:\t500\ndrm-total-cycles-rcs:\t9000\n");
  ASSERT_TRUE(cycles);
  EXPECT_EQ(cycles->engines.at("rcs").busy, 500u);
  EXPECT_EQ(cycles->engines.at("rcs").total_cycles, 9000u);

  // Not a DRM file, or one that does not say which device or client it is.
  for (const char* text : {"pos:\t0\nflags:\t02004002\n", "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\n",
                           "drm-driver:\ti915\ndrm-client-id:\t3\n", "drm-client-id:\t3\ndrm-pdev:\t0000:00:02.0\n",
                           "drm-driver:\ti915\ndrm-client-id:\t-3\ndrm-pdev:\t0000:00:02.0\n"}) {
    // In order: no DRM keys at all, no client id, no device, no driver, and a negative id. Each
    // must be refused, since a client without both parts of its key cannot be matched between
    // samples.
    EXPECT_FALSE(parse_drm_fdinfo(text)) << text;
  }
}

// For each engine the clients' increases are added up and divided by the interval times the
// engine's capacity; the highest engine is the device's load.
TEST(DrmUsage, LoadIsTheBusiestEngineSummedOverClientsBetweenSamples) {
  constexpr std::uint64_t kSecond = 1'000'000'000;
  DrmLoadMeter meter;
  // Clients 7 and 9 share one adapter and start from different counters, so only the differences
  // can give the expected load.
  meter.sample(clients_of({fdinfo("0000:00:02.0", 7, 1000, 0), fdinfo("0000:00:02.0", 9, 5000, 0),
                           fdinfo("0000:03:00.0", 1, 0, 0)}),
               10 * kSecond);
  EXPECT_EQ(meter.load("0000:00:02.0"), std::nullopt);  // one sample measures nothing

  // Over one second: render 0.2 s + 0.25 s = 45 %; video 1.2 s over two engines = 60 %.
  // A client that appeared since the last sample counts nothing yet.
  meter.sample(clients_of({fdinfo("0000:00:02.0", 7, 1000 + 200'000'000, 600'000'000),
                           fdinfo("0000:00:02.0", 9, 5000 + 250'000'000, 600'000'000),
                           fdinfo("0000:00:02.0", 11, 900'000'000, 0), fdinfo("0000:03:00.0", 1, 0, 0)}),
               11 * kSecond);
  ASSERT_TRUE(meter.load("0000:00:02.0"));
  // Had client 11 been counted, render would reach 0.2 + 0.25 + 0.9 = 1.35 s in one second and the
  // load would be held at 100, not 60.
  EXPECT_NEAR(*meter.load("0000:00:02.0"), 60.0, 1e-9);
  // This client is present in both samples with counters that stand still, so its load is a
  // measured 0 and not null.
  EXPECT_EQ(meter.load("0000:03:00.0"), 0.0);
  EXPECT_EQ(meter.load("0000:09:00.0"), 0.0);  // no client: idle

  // A counter that went back (a client reopened) is not a negative load;
  // jitter past the interval is held at 100 %.
  meter.sample(clients_of({fdinfo("0000:00:02.0", 7, 0, 0), fdinfo("0000:00:02.0", 9, 5000 + 250'000'000 + 1'100'000'000, 0)}),
               12 * kSecond);
  // Client 9 adds 1.1 s of render in one second, 110 %. If client 7's fall of about 0.2 s were
  // subtracted the result would be near 90, so exactly 100 shows both the skipped fall and the
  // cap.
  EXPECT_EQ(meter.load("0000:00:02.0"), 100.0);
}

TEST(DrmUsage, CyclesAreMeasuredAgainstTheGpuClock) {
  // One client on one engine, with the busy and the elapsed cycles chosen by the caller.
  const auto xe = [](unsigned long long busy, unsigned long long total) {
    return "drm-driver:\txe\ndrm-client-id:\t31\ndrm-pdev:\t0000:03:00.0\ndrm-cycles-rcs:\t" + std::to_string(busy) +
           "\ndrm-total-cycles-rcs:\t" + std::to_string(total) + "\n";
  };
  DrmLoadMeter meter;
  meter.sample(clients_of({xe(1000, 100'000)}), 1'000);
  // The wall clock's interval plays no part: 25 of 100 cycles busy.
  meter.sample(clients_of({xe(1025, 100'100)}), 999'999'999);
  ASSERT_TRUE(meter.load("0000:03:00.0"));
  // Taken as nanoseconds, 25 over an interval of almost a second would be close to 0.
  EXPECT_NEAR(*meter.load("0000:03:00.0"), 25.0, 1e-9);
}

// --- A small machine tree of its own ---------------------------------------

class Tree {
 public:
  // Even a case that writes nothing has an empty proc folder.
  Tree() { fs::create_directories(tree_ / "proc"); }
  // Const because only the disk changes: a case can hold a const Tree and still alter files under
  // a reader that is already running.
  void write(const std::string& rel, const std::string& text) const { tree_.write(rel, text); }
  void link(const std::string& rel, const std::string& target) const { tree_.link(rel, target); }
  // Opening a FIFO for reading blocks while it has no writer, unless the open is non-blocking.
  void fifo(const std::string& rel) const { tree_.put(testing::Hostile::Fifo, rel); }
  MachineRoots roots() const { return tree_.roots(); }
  const fs::path& path() const { return tree_.root(); }

 private:
  testing::TempTree tree_;
};

// The readings, failing the test when the reader answered an error.
CpuReadings readings_of(const CpuReadingsResult& result) {
  // The text is fetched only when the check fails, as gtest does not evaluate streamed operands
  // otherwise; on a good result std::get would throw.
  EXPECT_TRUE(std::holds_alternative<CpuReadings>(result)) << std::get<std::string>(result);
  // After an error the caller goes on with empty readings, so the failure above is reported
  // without an exception on top.
  return std::holds_alternative<CpuReadings>(result) ? std::get<CpuReadings>(result) : CpuReadings{};
}

// Writes one chip with a single fan. The figure is passed as text so that unreadable values can be
// written too, and a null label leaves the label file out, which is different from an empty one.
void fan_chip(const Tree& tree, unsigned number, const char* name, const char* label, const char* rpm) {
  const std::string chip = "sys/class/hwmon/hwmon" + std::to_string(number) + "/";
  tree.write(chip + "name", name);
  tree.write(chip + "fan1_input", rpm);
  if (label) tree.write(chip + "fan1_label", label);
}

TEST(CpuReadings, FanLabelledForTheProcessorElseTheProcessorChipsOwn) {
  struct Chip {
    const char* name;
    const char* fan_label;  // null: none
    const char* input;
  };
  struct Case {
    const char* what;
    std::vector<Chip> chips;
    std::optional<double> expected;
  };
  // The order of choice being tested is a fan labelled for the processor first, then the fan of a
  // chip that belongs to the processor's cooling, such as thinkpad, and otherwise none. A value
  // that is not a number, or is as large as 4000000, does not count as a reading.
  const Case cases[] = {
      {"board chip label", {{"nct6798", "SYS Fan", "800"}, {"nct6798", "CPU Fan", "1150"}}, 1150},
      {"any spelling", {{"it8689", "CPUFAN", "990"}}, 990},
      {"dell_smm", {{"dell_smm", "Processor Fan", "2100"}}, 2100},
      // A graphics card's fan is not the processor's, whatever its label.
      {"gpu label ignored", {{"amdgpu", "cpu fan", "1300"}, {"thinkpad", nullptr, "2900"}}, 2900},
      {"labelled before chip's own", {{"thinkpad", nullptr, "2900"}, {"nct6775", "CPU_FAN", "700"}}, 700},
      {"unlabelled board fans name nothing", {{"nct6775", nullptr, "640"}}, std::nullopt},
      {"broken reading", {{"nct6798", "CPU Fan", "lots"}, {"nct6798", "CPU Fan", "4000000"}}, std::nullopt},
      {"no fans", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case, so that chips of an earlier case cannot be chosen in a later
    // one.
    const Tree tree;
    for (std::size_t i = 0; i < c.chips.size(); ++i) {
      // The position in the table becomes the hwmon number.
      fan_chip(tree, static_cast<unsigned>(i), c.chips[i].name, c.chips[i].fan_label, c.chips[i].input);
    }
    EXPECT_EQ(readings_of(read_cpu_readings(tree.roots())).fan_speed, c.expected) << c.what;
  }
}

TEST(CpuReadings, FanIsChosenOnceAndAgainWhenTheChipsChangeOrItFails) {
  const Tree tree;
  fan_chip(tree, 2, "nct6798", "SYS Fan", "800");
  fan_chip(tree, 3, "thinkpad", nullptr, "2900");
  CpuReadingsReader reader(tree.roots());
  // hwmon2 is labelled for the system, so the thinkpad chip's own fan is chosen.
  EXPECT_EQ(readings_of(reader.read()).fan_speed, 2900.0);
  // The chosen fan is read again each time.
  tree.write("sys/class/hwmon/hwmon3/fan1_input", "3100");
  // This file did not exist when the fan was chosen, so the maximum has to be looked for on later
  // reads as well.
  tree.write("sys/class/hwmon/hwmon3/fan1_max", "5000");
  CpuReadings kept = readings_of(reader.read());
  EXPECT_EQ(kept.fan_speed, 3100.0);
  EXPECT_EQ(kept.fan_max_speed, 5000.0);
  // Labels are not read again while the chips stay the same: a label that
  // would win a fresh walk goes unseen.
  tree.write("sys/class/hwmon/hwmon2/fan1_label", "CPU Fan");
  EXPECT_EQ(readings_of(reader.read()).fan_speed, 3100.0);
  // A chip comes (or goes): chosen afresh.
  fan_chip(tree, 7, "it8689", nullptr, "500");
  // The new chip only sets off the fresh walk. That walk now sees the label written to hwmon2
  // above, which wins with 800, while the newcomer's unlabelled 500 is no candidate.
  EXPECT_EQ(readings_of(reader.read()).fan_speed, 800.0);
  // The chosen fan cannot be read: what a fresh walk finds is the answer.
  fs::remove(tree.path() / "sys/class/hwmon/hwmon2/fan1_input");
  // The list of chips is unchanged here, so it is the failed read that causes the walk, and the
  // walk falls back to hwmon3.
  EXPECT_EQ(readings_of(reader.read()).fan_speed, 3100.0);
  tree.write("sys/class/hwmon/hwmon3/fan1_input", "lots");
  // The it8689 fan still reads 500, but an unlabelled board fan must not be passed off as the
  // processor's.
  EXPECT_EQ(readings_of(reader.read()).fan_speed, std::nullopt);
}

TEST(CpuReadings, MaxClockIsReadOnceItReads) {
  const Tree tree;
  const std::string max = "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
  CpuReadingsReader reader(tree.roots());
  // A missing file must not be remembered as "no maximum", or the value written next would never
  // be seen.
  EXPECT_EQ(readings_of(reader.read()).max_clock, std::nullopt);
  // cpufreq came up after the first answer.
  tree.write(max, "4700000\n");
  EXPECT_EQ(readings_of(reader.read()).max_clock, 4700.0);
  tree.write(max, "3000000\n");
  // Once read, the maximum is kept: the file now says 3000 MHz and the answer stays at 4700.
  EXPECT_EQ(readings_of(reader.read()).max_clock, 4700.0);
}

TEST(CpuReadings, UnlistableHwmonFolderIsAnErrorAMissingOneNoFan) {
  const Tree missing;
  // Gives the reader something to find, so the test shows that a missing hwmon folder does not
  // spoil the other figures.
  missing.write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4700000");
  EXPECT_EQ(readings_of(read_cpu_readings(missing.roots())).max_clock, 4700.0);
  EXPECT_EQ(readings_of(read_cpu_readings(missing.roots())).fan_speed, std::nullopt);

  const Tree broken;
  // A plain file where the folder should be makes listing fail with "Not a directory", which must
  // be kept apart from the folder not existing.
  broken.write("sys/class/hwmon", "not a folder");
  const CpuReadingsResult r = read_cpu_readings(broken.roots());
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "cannot list " + (broken.path() / "sys/class/hwmon").string() + ": Not a directory");
  CpuReadingsSource source(broken.roots());
  // The source that answers the command passes the reader's error on as a failed answer.
  EXPECT_FALSE(source.answer().ok);
}

TEST(CpuReadings, MaxClockOnlyWhenItIsAClock) {
  // The file is in kHz: 2400500 becomes 2400.5 MHz, so the fraction is kept, and a missing newline
  // is accepted. Zero, a negative number, 900000000 MHz and a word are no clocks.
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, std::optional<double>>>{
           {"4700000\n", 4700.0}, {"2400500", 2400.5}, {"0", std::nullopt}, {"-1", std::nullopt},
           {"900000000000", std::nullopt}, {"fast", std::nullopt}}) {
    const Tree tree;
    tree.write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", text);
    EXPECT_EQ(readings_of(read_cpu_readings(tree.roots())).max_clock, expected) << text;
  }
}

// --- The readers on fixture machines ----------------------------------------

const fs::path kFixtures = ORBEL_FIXTURES;

TEST(GpuReadings, IntelLoadIsNullFirstThenMeasured) {
  // The same reader serves both reads, because the load is a difference between samples and the
  // first sample is kept in it.
  GpuReadingsReader reader(MachineRoots::under(kFixtures / "intel-laptop"), std::nullopt);
  const std::vector<std::string> slots{"0000:00:02.0"};
  EXPECT_EQ(reader.read(slots).at(0).load, std::nullopt);
  // The fixture's counters stand still: the second answer is an idle GPU.
  EXPECT_EQ(reader.read(slots).at(0).load, 0.0);
}

TEST(GpuReadings, NvidiaFiguresComeFromTheLibraryOrAreNull) {
  const std::vector<std::string> slots{"0000:00:02.0", "0000:01:00.0"};
  const MachineRoots hybrid = MachineRoots::under(kFixtures / "hybrid-nvidia");
  // Three ways of having no usable library: no path given, a path to nothing, and a file that
  // exists but is not a shared library.
  for (const std::optional<std::string>& missing :
       {std::optional<std::string>(), std::optional<std::string>("/nonexistent/libnvidia-ml.so.1"),
        std::optional<std::string>(ORBEL_FIXTURES "/pci.ids")}) {
    GpuReadingsReader reader(hybrid, missing);
    const GpuReadings nvidia = reader.read(slots).at(1);
    // The driver's name comes from the device tree, so it is known even when the library is not.
    EXPECT_EQ(nvidia.driver, "nvidia");
    EXPECT_FALSE(nvidia.load || nvidia.clock || nvidia.temperature || nvidia.fan_percent) << missing.value_or("-");
  }
  GpuReadingsReader reader(hybrid, ORBEL_FAKE_NVML);
  // Readings come back in the order of the slots asked for, so index 1 is the NVIDIA adapter.
  const GpuReadings nvidia = reader.read(slots).at(1);
  EXPECT_EQ(nvidia.load, 23.0);
  EXPECT_EQ(nvidia.clock, 1485.0);
  EXPECT_EQ(nvidia.max_clock, 1740.0);
  EXPECT_EQ(nvidia.memory_used, 536870912u);
  EXPECT_EQ(nvidia.temperature, 57.0);
  EXPECT_EQ(nvidia.fan_percent, 41.0);
  // The fan is reported as a percentage only; no speed in rpm may be derived from it.
  EXPECT_EQ(nvidia.fan_speed, std::nullopt);
  EXPECT_EQ(nvidia.power, std::nullopt);
  // A slot the library does not know, or one outside the devices folder.
  const std::vector<GpuReadings> other = reader.read({"0000:02:00.0", "../../..", ""});
  // Joined to the devices folder, "../../.." would lead out of it and an empty slot would name the
  // folder itself. Both give an entry with nothing filled in, so the result still lines up with
  // the slots.
  for (const GpuReadings& r : other) EXPECT_FALSE(r.driver || r.load || r.temperature);
}

TEST(GpuReadings, BrokenFiguresAreNull) {
  const Tree tree;
  const std::string dev = "sys/bus/pci/devices/0000:03:00.0/";
  // The last part of the link's target names the driver; the target itself need not exist.
  tree.link(dev + "driver", "../../../bus/pci/drivers/amdgpu");
  tree.write(dev + "gpu_busy_percent", "140");
  // More memory in use than the card has: the used figure is dropped and the total is kept.
  tree.write(dev + "mem_info_vram_used", "9000");
  tree.write(dev + "mem_info_vram_total", "4000");
  // The starred level is beyond any real clock, so there is no current clock. The maximum is the
  // highest believable level, 2000, and the line that is not a level is passed over.
  tree.write(dev + "pp_dpm_sclk", "0: 500Mhz\n1: 900000000Mhz *\nbogus\n2: 2000Mhz\n");
  // In thousandths of a degree, so this says 300 °C.
  tree.write(dev + "hwmon/hwmon0/temp1_input", "300000");
  tree.write(dev + "hwmon/hwmon0/fan1_input", "-5");
  // In microwatts, about 100 MW. The instant figure below is a believable 30 W, there to show that
  // it is not used instead.
  tree.write(dev + "hwmon/hwmon0/power1_average", "99999999999999");
  tree.write(dev + "hwmon/hwmon0/power1_input", "30000000");
  GpuReadingsReader reader(tree.roots(), std::nullopt);
  const GpuReadings r = reader.read({"0000:03:00.0"}).at(0);
  EXPECT_EQ(r.driver, "amdgpu");
  EXPECT_EQ(r.load, std::nullopt);
  EXPECT_EQ(r.memory_used, std::nullopt);
  EXPECT_EQ(r.memory_total, 4000u);
  EXPECT_EQ(r.clock, std::nullopt);
  EXPECT_EQ(r.max_clock, 2000.0);
  EXPECT_EQ(r.temperature, std::nullopt);
  EXPECT_EQ(r.fan_speed, std::nullopt);
  EXPECT_EQ(r.power, std::nullopt);  // a broken average is not replaced by the instant figure
}

TEST(GpuReadings, HostileFilesDoNotHang) {
  const Tree tree;
  const std::string dev = "sys/bus/pci/devices/0000:00:02.0/";
  const std::string amd = "sys/bus/pci/devices/0000:03:00.0/";
  tree.link(dev + "driver", "../../../bus/pci/drivers/i915");
  // The files below are either FIFOs without a writer, where a plain open waits for ever, or links
  // to /dev/zero, where reading to the end never finishes.
  tree.fifo(dev + "drm/card0/gt_act_freq_mhz");
  tree.link(dev + "drm/card0/gt_max_freq_mhz", "/dev/zero");
  tree.link(dev + "hwmon/hwmon0", "hwmon0");  // a loop
  tree.link(amd + "driver", "../../../bus/pci/drivers/amdgpu");
  tree.fifo(amd + "gpu_busy_percent");
  tree.link(amd + "pp_dpm_sclk", "/dev/zero");
  tree.fifo(amd + "hwmon/hwmon1/fan1_input");
  tree.fifo(amd + "hwmon/hwmon1/temp1_input");
  tree.fifo(amd + "hwmon/hwmon1/freq1_label");
  tree.fifo(amd + "hwmon/hwmon1/freq1_input");
  tree.link(amd + "hwmon/hwmon1/freq2_label", "/dev/zero");
  tree.link(amd + "hwmon/hwmon1/freq2_input", "/dev/zero");
  // The link makes process 77 look like a user of the adapter, which leads the reader on to the
  // FIFO in fdinfo.
  tree.link("proc/77/fd/4", "/dev/dri/renderD128");
  tree.fifo("proc/77/fdinfo/4");
  tree.link("proc/78/fd/4", "/dev/dri/card0");
  tree.link("proc/78/fdinfo/4", "/dev/zero");
  tree.fifo("sys/class/hwmon/hwmon0/fan1_input");
  // The label makes this the fan to choose, so the reader really does try the FIFO beside it.
  tree.write("sys/class/hwmon/hwmon0/fan1_label", "CPU Fan");
  tree.fifo("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");

  // Runs on another thread so that the wait for it can be limited.
  auto answer = std::async(std::launch::async, [&] {
    GpuReadingsReader reader(tree.roots(), std::nullopt);
    // The first read only sets the starting sample; without it the load checked below would be
    // null for lack of a second one.
    reader.read({"0000:00:02.0", "0000:03:00.0"});
    const std::vector<GpuReadings> r = reader.read({"0000:00:02.0", "0000:03:00.0"});
    return std::make_pair(r, readings_of(read_cpu_readings(tree.roots())));
  });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [gpus, cpu] = answer.get();
  EXPECT_EQ(gpus.at(0).clock, std::nullopt);
  EXPECT_EQ(gpus.at(0).max_clock, std::nullopt);
  // Two samples were taken and neither held a client, which means idle. The other adapter states
  // its load in a file of its own, and when that cannot be read the load is null.
  EXPECT_EQ(gpus.at(0).load, 0.0);  // no readable client
  EXPECT_EQ(gpus.at(1).load, std::nullopt);
  EXPECT_EQ(gpus.at(1).clock, std::nullopt);
  EXPECT_EQ(gpus.at(1).fan_speed, std::nullopt);
  EXPECT_EQ(cpu.fan_speed, std::nullopt);
  EXPECT_EQ(cpu.max_clock, std::nullopt);
}

TEST(GpuReadings, AmdgpuClockIsWhatTheCardMeasures) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> hwmon;  // the card's hwmon files
    const char* levels;                                      // pp_dpm_sclk; null: none
    std::optional<double> clock;
    std::optional<double> max_clock;
  };
  // Sensor inputs are in Hz and levels in MHz: 20000000 Hz is 20 MHz. An input labelled sclk
  // decides the clock even when it is broken, and the starred level is used only when there is no
  // such input. The maximum is the highest level in the table whatever the sensor says, and 0 MHz
  // never counts as a clock.
  const Case cases[] = {
      {"the sensor, not the starred state", {{"freq1_label", "sclk\n"}, {"freq1_input", "20000000\n"}},
       "0: 500Mhz\n1: 2605Mhz *\n", 20.0, 2605.0},
      {"the input labelled sclk among others",
       {{"freq1_label", "mclk\n"}, {"freq1_input", "96000000\n"}, {"freq2_label", "sclk\n"}, {"freq2_input", "26500000\n"}},
       "0: 852Mhz *\n1: 1590Mhz\n", 26.5, 1590.0},
      {"no sensor: the starred level", {}, "0: 500Mhz\n1: 2400Mhz *\n2: 2622Mhz\n", 2400.0, 2622.0},
      {"only other clocks measured: the starred level", {{"freq1_label", "mclk\n"}, {"freq1_input", "96000000\n"}},
       "0: 500Mhz *\n1: 2400Mhz\n", 500.0, 2400.0},
      {"a broken sensor is no clock, not the starred level", {{"freq1_label", "sclk\n"}, {"freq1_input", "fast\n"}},
       "0: 500Mhz *\n", std::nullopt, 500.0},
      {"a sensor past any clock", {{"freq1_label", "sclk\n"}, {"freq1_input", "900000000000000\n"}}, nullptr,
       std::nullopt, std::nullopt},
      {"levels all 0 MHz are no reading", {}, "0: 0Mhz *\n1: 0Mhz *\n", std::nullopt, std::nullopt},
      {"levels all 0 MHz beside a sensor", {{"freq1_label", "sclk\n"}, {"freq1_input", "20000000\n"}},
       "0: 0Mhz *\n1: 0Mhz *\n", 20.0, std::nullopt},
      {"a starred 0 MHz level among real ones", {}, "0: 0Mhz *\n1: 2400Mhz\n", std::nullopt, 2400.0},
      {"a sensor and no table", {{"freq1_label", "sclk\n"}, {"freq1_input", "1800000000\n"}}, nullptr, 1800.0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const Tree tree;
    const std::string dev = "sys/bus/pci/devices/0000:03:00.0/";
    tree.link(dev + "driver", "../../../bus/pci/drivers/amdgpu");
    tree.write(dev + "hwmon/hwmon4/name", "amdgpu\n");
    for (const auto& [name, text] : c.hwmon) tree.write(dev + "hwmon/hwmon4/" + name, text);
    // A null table leaves the file out altogether.
    if (c.levels) tree.write(dev + "pp_dpm_sclk", c.levels);
    GpuReadingsReader reader(tree.roots(), std::nullopt);
    const GpuReadings r = reader.read({"0000:03:00.0"}).at(0);
    EXPECT_EQ(r.clock, c.clock) << c.what;
    EXPECT_EQ(r.max_clock, c.max_clock) << c.what;
  }
}

// The stand-in's own account of whether it is started and how often it was.
struct FakeNvmlProbe {
  // Opening the library the reader opens gives the same loaded copy, so its counters can be seen
  // from here. Holding the handle also keeps that copy, and its counts, after the reader lets go.
  FakeNvmlProbe() : handle(dlopen(ORBEL_FAKE_NVML, RTLD_NOW | RTLD_LOCAL)) {}
  ~FakeNvmlProbe() {
    if (handle) dlclose(handle);
  }
  // The handle must not be null; the tests check that before asking.
  int started() const { return reinterpret_cast<int (*)()>(dlsym(handle, "fake_nvml_started"))(); }
  int starts() const { return reinterpret_cast<int (*)()>(dlsym(handle, "fake_nvml_starts"))(); }
  void* handle;
};

TEST(GpuReadings, NvidiaLibraryIsStartedOnceOnFirstUseAndShutDownWithItsReader) {
  const FakeNvmlProbe probe;
  ASSERT_NE(probe.handle, nullptr) << dlerror();
  // The count may already include starts by earlier tests, so only the difference is compared.
  const int before = probe.starts();
  {
    GpuReadingsReader reader(MachineRoots::under(kFixtures / "hybrid-nvidia"), ORBEL_FAKE_NVML);
    EXPECT_EQ(probe.started(), 0);  // nothing is loaded until an adapter of the driver is read
    // Three reads, and the next line allows one start for them together.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.read({"0000:01:00.0"}).at(0).load, 23.0);
    EXPECT_EQ(probe.starts() - before, 1);
    EXPECT_EQ(probe.started(), 1);
  }
  // The reader's scope has ended, so its destructor must have shut the library down.
  EXPECT_EQ(probe.started(), 0);
}

TEST(GpuReadings, NvidiaLibraryThatCannotStartIsNotLeftLoaded) {
  setenv("FAKE_NVML_INIT_FAILS", "1", 1);
  {
    GpuReadingsReader reader(MachineRoots::under(kFixtures / "hybrid-nvidia"), ORBEL_FAKE_NVML);
    EXPECT_EQ(reader.read({"0000:01:00.0"}).at(0).load, std::nullopt);
    // A second read, to see that a failed start is neither retried into success nor left half
    // done.
    EXPECT_EQ(reader.read({"0000:01:00.0"}).at(0).load, std::nullopt);
    // With RTLD_NOLOAD, dlopen gives a handle only when the library is already in memory, so null
    // proves the reader closed it.
    void* still = dlopen(ORBEL_FAKE_NVML, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    // A handle obtained this way still counts as a reference and has to be given back.
    if (still) dlclose(still);
  }
  unsetenv("FAKE_NVML_INIT_FAILS");
}

TEST(GpuReadings, ASleepingAdapterIsNotWokenToBeRead) {
  const FakeNvmlProbe probe;
  ASSERT_NE(probe.handle, nullptr) << dlerror();
  // A tree of its own rather than the shared fixture, because the test writes to it.
  const testing::TempTree tree("hybrid-nvidia");
  const std::string status = "sys/bus/pci/devices/0000:01:00.0/power/runtime_status";
  tree.write(status, "suspended\n");
  const int before = probe.starts();
  GpuReadingsReader reader(tree.roots(), ORBEL_FAKE_NVML);
  // The driver can still be named while the adapter sleeps; only the figures are withheld.
  const GpuReadings asleep = reader.read({"0000:01:00.0"}).at(0);
  EXPECT_EQ(asleep.driver, "nvidia");
  EXPECT_EQ(asleep.load, std::nullopt);
  EXPECT_EQ(probe.starts(), before);  // the library is not even started for it
  // Woken by something else: read as usual.
  tree.write(status, "active\n");
  EXPECT_EQ(reader.read({"0000:01:00.0"}).at(0).load, 23.0);

  const Tree amd;
  const std::string dev = "sys/bus/pci/devices/0000:03:00.0/";
  amd.link(dev + "driver", "../../../bus/pci/drivers/amdgpu");
  amd.write(dev + "gpu_busy_percent", "40");
  amd.write(dev + "power/runtime_status", "suspended");
  GpuReadingsReader amd_reader(amd.roots(), std::nullopt);
  // The busy file holds a good 40 all along, so null can only come from the power state.
  EXPECT_EQ(amd_reader.read({"0000:03:00.0"}).at(0).load, std::nullopt);
  amd.write(dev + "power/runtime_status", "active");
  EXPECT_EQ(amd_reader.read({"0000:03:00.0"}).at(0).load, 40.0);
}

// --- The adapters' list, kept between answers --------------------------------

void pci_device(const Tree& tree, const std::string& slot, const char* class_code, const char* device,
                const char* busy = nullptr) {
  // Without a busy figure the device gets no driver link either. The vendor is the same for each
  // device, so the device id is what tells names apart.
  const std::string dir = "sys/bus/pci/devices/" + slot + "/";
  tree.write(dir + "class", std::string(class_code) + "\n");
  tree.write(dir + "vendor", "0x1002\n");
  tree.write(dir + "device", std::string(device) + "\n");
  if (busy) {
    tree.link(dir + "driver", "../../../bus/pci/drivers/amdgpu");
    tree.write(dir + "gpu_busy_percent", busy);
  }
}

nlohmann::json answer_of(GpuInfoSource& source) {
  const CommandAnswer answer = source.answer();
  EXPECT_TRUE(answer.ok) << answer.json;
  // A failed answer becomes an empty list, and a caller that then indexes with at() gets an
  // exception, not stray data.
  return answer.ok ? nlohmann::json::parse(answer.json) : nlohmann::json::array();
}

std::string primary_of(const nlohmann::json& adapters) {
  std::string slot;
  for (const auto& a : adapters) {
    if (a.at("primary") == true) {
      // Also checks that no more than one adapter is marked. An empty result means none was.
      EXPECT_TRUE(slot.empty()) << adapters.dump();
      slot = a.at("pci_slot").get<std::string>();
    }
  }
  return slot;
}

std::vector<std::string> slots_of(const nlohmann::json& adapters) {
  std::vector<std::string> slots;
  // Keeps the answer's order, which the callers compare as well.
  for (const auto& a : adapters) slots.push_back(a.at("pci_slot").get<std::string>());
  return slots;
}

TEST(GpuInfo, ThePanelsAdapterStaysWhileItIsThere) {
  const Tree tree;
  // No boot display known (as on many ARM boards): a 3D controller alone.
  pci_device(tree, "0000:01:00.0", "0x030200", "0x73ff", "90");
  GpuInfoSource source(tree.roots(), std::nullopt);
  EXPECT_EQ(primary_of(answer_of(source)), "0000:01:00.0");

  // A VGA controller appears that the rule ranks first; the panel keeps its
  // adapter however the loads move from one second to the next.
  pci_device(tree, "0000:00:02.0", "0x030000", "0x1638", "5");
  for (const char* load : {"0", "100", "3", "77"}) {
    tree.write("sys/bus/pci/devices/0000:00:02.0/gpu_busy_percent", load);
    const nlohmann::json adapters = answer_of(source);
    // The list follows the rule and puts the VGA controller first, while the panel's adapter stays
    // second: order and choice are separate.
    EXPECT_EQ(slots_of(adapters), (std::vector<std::string>{"0000:00:02.0", "0000:01:00.0"}));
    EXPECT_EQ(primary_of(adapters), "0000:01:00.0") << load;
  }
  // Gone: the next by the rule takes its place.
  fs::remove_all(tree.path() / "sys/bus/pci/devices/0000:01:00.0");
  const nlohmann::json adapters = answer_of(source);
  EXPECT_EQ(slots_of(adapters), std::vector<std::string>{"0000:00:02.0"});
  // The kept choice must not outlive its device.
  EXPECT_EQ(primary_of(adapters), "0000:00:02.0");
}

TEST(GpuInfo, AdaptersAreReadOnceAndAgainWhenTheDevicesFolderChanges) {
  const Tree tree;
  const fs::path devices = tree.path() / "sys/bus/pci/devices";
  pci_device(tree, "0000:03:00.0", "0x030000", "0x73bf");
  GpuInfoSource source(tree.roots(), std::nullopt);
  // The tree has no database of names, so the name is made from the vendor and device ids, which
  // lets the test see which ids were read.
  EXPECT_EQ(answer_of(source).at(0).at("name"), "Device 1002:73bf");

  // A device's ids do not change while it is plugged in: not read again.
  tree.write("sys/bus/pci/devices/0000:03:00.0/device", "0x73ff\n");
  // Rewriting a file inside the device's folder changes neither the list of devices nor the entry
  // itself, so the kept ids are used.
  EXPECT_EQ(answer_of(source).at(0).at("name"), "Device 1002:73bf");

  // Another card in the same slot is a new entry (the old one is kept
  // elsewhere so that its inode cannot be handed on).
  fs::rename(devices / "0000:03:00.0", tree.path() / "unplugged");
  pci_device(tree, "0000:03:00.0", "0x030000", "0x7480");
  // The slot name is the same as before, so comparing names alone would miss the exchange; the
  // entry's identity has to be compared too.
  EXPECT_EQ(answer_of(source).at(0).at("name"), "Device 1002:7480");

  // A device that comes or goes.
  pci_device(tree, "0000:0c:00.0", "0x038000", "0x15bf");
  // Class 0x038000, a display controller that is neither VGA nor 3D, is listed too.
  EXPECT_EQ(slots_of(answer_of(source)), (std::vector<std::string>{"0000:03:00.0", "0000:0c:00.0"}));
  fs::remove_all(devices / "0000:03:00.0");
  EXPECT_EQ(slots_of(answer_of(source)), std::vector<std::string>{"0000:0c:00.0"});
}

TEST(GpuInfo, AnUnlistableDevicesFolderIsAnErrorNoPciBusIsNone) {
  const Tree tree;
  GpuInfoSource source(tree.roots(), std::nullopt);
  const CommandAnswer none = source.answer();
  EXPECT_TRUE(none.ok);
  // No devices folder means a machine without a PCI bus: a good answer with an empty list.
  EXPECT_EQ(none.json, "[]");

  tree.write("sys/bus/pci/devices", "not a folder");
  const CommandAnswer broken = source.answer();
  EXPECT_FALSE(broken.ok);
  // Errors are answered as a JSON string, so the expected text goes through dump() to get its
  // quotes and escapes.
  EXPECT_EQ(broken.json, nlohmann::json("cannot list " + (tree.path() / "sys/bus/pci/devices").string() +
                                        ": Not a directory").dump());

  // Listed again once it can be.
  fs::remove(tree.path() / "sys/bus/pci/devices");
  pci_device(tree, "0000:03:00.0", "0x030000", "0x73bf");
  // The same source is asked again, so neither the earlier empty list nor the error may be kept.
  EXPECT_EQ(slots_of(answer_of(source)), std::vector<std::string>{"0000:03:00.0"});
}

TEST(GpuReadings, OrbelInfoAnswersEachFixtureMachine) {
  struct Golden {
    const char* machine;
    bool stand_in;  // the NVIDIA library's stand-in is named
    const char* gpu_info;
    const char* cpu_readings;
  };
  // Compared character by character with the program's output, so key order and number format
  // count as well. Each run is a single reading, which is why the i915 and xe adapters show a null
  // load: there is no second sample to measure against.
  const Golden goldens[] = {
      {"amd-desktop", false,
       R"([{"name":"Device 1002:73bf","vendor":null,"driver":"amdgpu","pci_slot":"0000:0b:00.0","boot_display":true,"primary":true,)"
       R"("load":37.0,"clock":2400.0,"max_clock":2622.0,"memory_used":1234567168,"memory_total":17163091968,)"
       R"("temperature":41.0,"fan_speed":1200.0,"fan_max_speed":3300.0,"fan_percent":null,"power":45.5}])",
       R"({"max_clock":4850.0,"fan_speed":1150.0,"fan_max_speed":null})"},
      {"intel-laptop", false,
       R"([{"name":"Intel Corporation UHD Graphics 620","vendor":"Intel Corporation","driver":"i915",)"
       R"("pci_slot":"0000:00:02.0","boot_display":true,"primary":true,"load":null,"clock":300.0,"max_clock":1150.0,)"
       R"("memory_used":null,"memory_total":null,"temperature":null,"fan_speed":null,"fan_max_speed":null,)"
       R"("fan_percent":null,"power":null}])",
       R"({"max_clock":4200.0,"fan_speed":null,"fan_max_speed":null})"},
      {"intel-xe", false,
       R"([{"name":"Intel Corporation Arc B580","vendor":"Intel Corporation","driver":"xe","pci_slot":"0000:03:00.0",)"
       R"("boot_display":true,"primary":true,"load":null,"clock":1450.0,"max_clock":2850.0,"memory_used":null,"memory_total":null,)"
       R"("temperature":48.0,"fan_speed":960.0,"fan_max_speed":null,"fan_percent":null,"power":null}])",
       R"({"max_clock":5300.0,"fan_speed":2100.0,"fan_max_speed":4900.0})"},
      {"hybrid-nvidia", true,
       R"([{"name":"Intel Corporation UHD Graphics 620","vendor":"Intel Corporation","driver":"i915",)"
       R"("pci_slot":"0000:00:02.0","boot_display":true,"primary":true,"load":null,"clock":350.0,"max_clock":1100.0,)"
       R"("memory_used":null,"memory_total":null,"temperature":null,"fan_speed":null,"fan_max_speed":null,)"
       R"("fan_percent":null,"power":null},)"
       R"({"name":"NVIDIA Corporation GeForce RTX 3050 Mobile","vendor":"NVIDIA Corporation","driver":"nvidia",)"
       R"("pci_slot":"0000:01:00.0","boot_display":false,"primary":false,"load":23.0,"clock":1485.0,"max_clock":1740.0,)"
       R"("memory_used":536870912,"memory_total":4294967296,"temperature":57.0,"fan_speed":null,)"
       R"("fan_max_speed":null,"fan_percent":41.0,"power":null}])",
       R"({"max_clock":4200.0,"fan_speed":2900.0,"fan_max_speed":null})"},
      {"nouveau-desktop", false,
       R"([{"name":"NVIDIA Corporation GeForce GTX 1050 Ti","vendor":"NVIDIA Corporation","driver":"nouveau",)"
       R"("pci_slot":"0000:01:00.0","boot_display":true,"primary":true,"load":null,"clock":null,"max_clock":null,)"
       R"("memory_used":null,"memory_total":null,"temperature":41.0,"fan_speed":1020.0,"fan_max_speed":null,)"
       R"("fan_percent":null,"power":21.5}])",
       R"({"max_clock":null,"fan_speed":null,"fan_max_speed":null})"},
      // An idle RX 6600: the card's own sensor, not the starred power state.
      {"amd-sclk-sensor", false,
       R"([{"name":"Device 1002:73ff","vendor":null,"driver":"amdgpu","pci_slot":"0000:03:00.0","boot_display":true,)"
       R"("primary":true,"load":0.0,"clock":20.0,"max_clock":2605.0,"memory_used":279805952,"memory_total":8573157376,)"
       R"("temperature":38.0,"fan_speed":0.0,"fan_max_speed":3200.0,"fan_percent":null,"power":4.0}])",
       R"({"max_clock":4650.0,"fan_speed":null,"fan_max_speed":null})"},
      // Power states all at 0 MHz and no clock sensor: no clock, no maximum.
      {"amd-zero-sclk", false,
       R"([{"name":"Device 1002:73ff","vendor":null,"driver":"amdgpu","pci_slot":"0000:0a:00.0","boot_display":true,)"
       R"("primary":true,"load":2.0,"clock":null,"max_clock":null,"memory_used":412090368,"memory_total":8573157376,)"
       R"("temperature":45.0,"fan_speed":1100.0,"fan_max_speed":3500.0,"fan_percent":null,"power":9.0}])",
       R"({"max_clock":null,"fan_speed":null,"fan_max_speed":null})"},
      {"no-gpu", false, "[]", R"({"max_clock":3000.0,"fan_speed":null,"fan_max_speed":null})"},
      {"bare-container", false, "[]", R"({"max_clock":null,"fan_speed":null,"fan_max_speed":null})"},
  };
  for (const Golden& g : goldens) {
    if (g.stand_in) setenv("ORBEL_NVML_LIBRARY", ORBEL_FAKE_NVML, 1);
    const testing::OrbelInfoRun gpus = testing::run_orbel_info("gpu_info", g.machine);
    unsetenv("ORBEL_NVML_LIBRARY");
    EXPECT_EQ(gpus.status, 0) << g.machine;
    EXPECT_EQ(gpus.out, std::string(g.gpu_info) + "\n") << g.machine;
    const testing::OrbelInfoRun cpu = testing::run_orbel_info("cpu_readings", g.machine);
    EXPECT_EQ(cpu.status, 0) << g.machine;
    EXPECT_EQ(cpu.out, std::string(g.cpu_readings) + "\n") << g.machine;
  }
  // A fixture tree without the stand-in never loads a driver library.
  const testing::OrbelInfoRun plain = testing::run_orbel_info("gpu_info", "hybrid-nvidia");
  // Looks for a part of the answer only, as the null load beside the nvidia driver is what matters
  // here.
  EXPECT_NE(plain.out.find(R"("driver":"nvidia","pci_slot":"0000:01:00.0","boot_display":false,"primary":false,"load":null)"),
            std::string::npos)
      << plain.out;
}

}  // namespace
}  // namespace orbel
