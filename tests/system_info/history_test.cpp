#include "history.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cpu_temperature.h"
#include "diskstats.h"
#include "frame.h"
#include "local_machine.h"
#include "system_info_service.h"
#include "fake_machine.h"
#include "../support/eventually.h"
#include "../support/machine_watch.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

using nlohmann::json;
using testing::TempTree;
using namespace std::chrono_literals;

// --- Whole disks --------------------------------------------------------------

TEST(Diskstats, ParsesSectorsAsBytesAndSkipsShortLines) {
  const std::string text =
      "   8       0 sda 100 5 2048 50 200 7 4096 80 0 120 130 0 0 0 0\n"
      " 259       0 nvme0n1 1 0 8 0 1 0 16 0 0 0 0\n"
      "   8       1 sda1 1 2 3\n"  // cut short: skipped
      "   x       2 bad 1 2 3 4 5 6 7\n"
      "   3       0 hda 1 0 8 0 1 0 16\n";  // an old kernel's line: no io_ticks
  const std::vector<DiskCounters> disks = parse_diskstats(text);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0], (DiskCounters{8, 0, "sda", 2048 * 512, 4096 * 512, 120}));
  EXPECT_EQ(disks[1], (DiskCounters{259, 0, "nvme0n1", 8 * 512, 16 * 512, 0}));
  EXPECT_EQ(disks[2], (DiskCounters{3, 0, "hda", 8 * 512, 16 * 512, std::nullopt}));
}

TEST(Diskstats, OnlyWholeDisksCount) {
  const TempTree tree;
  for (const char* disk : {"sda", "nvme0n1", "dm-0", "md0", "dm-1", "loop0", "zram0", "ram0", "sr0"}) {
    tree.write(std::string("sys/block/") + disk + "/size", "1\n");
  }
  tree.write("sys/block/dm-0/slaves/sda2", "");  // encryption over a partition
  tree.write("sys/block/md0/slaves/nvme0n1", "");
  std::filesystem::create_directories(tree / "sys/block/dm-1/slaves");  // dm with no members listed
  WholeDisks whole(tree.roots().sys);
  std::vector<DiskCounters> all;
  for (const char* name : {"sda", "sda1", "sda2", "nvme0n1", "nvme0n1p1", "dm-0", "md0", "dm-1", "loop0", "zram0",
                           "ram0", "sr0", "..", "a/b"}) {
    all.push_back({1, static_cast<unsigned>(all.size()), name, 0, 0, std::nullopt});
  }
  std::set<std::string> kept;
  for (const DiskCounters& d : whole.keep_whole(all)) kept.insert(d.name);
  EXPECT_EQ(kept, (std::set<std::string>{"sda", "nvme0n1", "dm-1", "sr0"}));
  // Decided once: a device that becomes stacked later keeps its answer
  // until it is replaced (new numbers).
  tree.write("sys/block/sda/slaves/x", "");
  EXPECT_EQ(whole.keep_whole({all[0]}).size(), 1u);
  EXPECT_TRUE(whole.keep_whole({DiskCounters{1, 99, "sda", 0, 0, std::nullopt}}).empty());
}

// --- The ring -----------------------------------------------------------------

HistorySample numbered(std::uint64_t seq, std::size_t cpus = 0) {
  HistorySample s;
  s.seq = seq;
  s.time = 1000 * seq;
  s.per_cpu.assign(cpus, 0);
  return s;
}

std::vector<std::uint64_t> seqs_after(const HistoryRing& ring, std::optional<std::uint64_t> after) {
  std::vector<std::uint64_t> out;
  ring.visit_after(after, [&out](const HistorySample& s) { out.push_back(s.seq); });
  return out;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(HistoryRing, KeepsTheLastSixHundredInOrder) {
  HistoryRing ring;
  EXPECT_EQ(ring.newest_seq(), 0u);
  EXPECT_TRUE(seqs_after(ring, std::nullopt).empty());
  for (std::uint64_t seq = 1; seq <= 600; ++seq) ring.push(numbered(seq));
  EXPECT_EQ(seqs_after(ring, std::nullopt), range(1, 600));
  ring.push(numbered(601));
  EXPECT_EQ(ring.size(), 600u);
  EXPECT_EQ(seqs_after(ring, std::nullopt), range(2, 601));
  for (std::uint64_t seq = 602; seq <= 1799; ++seq) ring.push(numbered(seq));
  EXPECT_EQ(ring.newest_seq(), 1799u);
  EXPECT_EQ(seqs_after(ring, std::nullopt), range(1200, 1799));
}

TEST(HistoryRing, AnswersWhatComesAfterTheCallersLastSample) {
  HistoryRing ring;
  for (std::uint64_t seq = 1; seq <= 700; ++seq) ring.push(numbered(seq));  // keeps 101..700
  const struct {
    const char* name;
    std::optional<std::uint64_t> after;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"absent: everything kept", std::nullopt, range(101, 700)},
      {"0: everything kept", 0, range(101, 700)},
      {"a gap older than the oldest kept", 50, range(101, 700)},
      {"just before the oldest", 100, range(101, 700)},
      {"within", 650, range(651, 700)},
      {"the newest: nothing new", 700, {}},
      {"from the future (a restart): everything kept", 9999, range(101, 700)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seqs_after(ring, c.after), c.expected) << c.name;
    EXPECT_EQ(json::parse(history_json(ring, c.after))["next"], 700) << c.name;
  }
}

// Ten minutes of a big machine (256 processors, 16 disks, 16 interfaces, 4
// adapters, every leader list full) stay under 2 MB, and series that come
// and go (a new id each second) leave no names behind once their samples
// are overwritten.
TEST(HistoryRing, TenMinutesOfABigMachineStayUnderTwoMegabytes) {
  const auto full = [](std::uint64_t seq, std::uint32_t first_id) {
    HistorySample s = numbered(seq, 256);
    s.disk_count = HistorySample::kDisks + 1;
    s.interface_count = HistorySample::kInterfaces + 1;
    s.gpu_count = HistorySample::kGpus;
    std::uint32_t id = first_id;
    for (std::size_t i = 0; i < HistorySample::kDisks; ++i) s.disks[i].id = id++;
    for (std::size_t i = 0; i < HistorySample::kInterfaces; ++i) s.interfaces[i].id = id++;
    for (std::size_t i = 0; i < HistorySample::kGpus; ++i) s.gpus[i].id = id++;
    for (std::uint32_t i = first_id; i < id; ++i) s.names.emplace_back(i, "device-with-a-long-name-" + std::to_string(i));
    s.leader_count = {5, 5, 5, 5};
    return s;
  };
  HistoryRing steady;
  for (std::uint64_t seq = 1; seq <= 1000; ++seq) steady.push(full(seq, 1));
  EXPECT_LT(steady.memory_bytes(), std::size_t{2} << 20);
  // A disk and an interface new every second (containers' interfaces
  // coming and going), the other series steady.
  HistoryRing churning;
  for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
    HistorySample s = full(seq, 1);
    const auto fresh = static_cast<std::uint32_t>(1000 + 2 * seq);
    s.disks[0].id = fresh;
    s.interfaces[0].id = fresh + 1;
    s.names.emplace_back(fresh, "new-" + std::to_string(fresh));
    s.names.emplace_back(fresh + 1, "new-" + std::to_string(fresh + 1));
    churning.push(std::move(s));
  }
  EXPECT_LT(churning.memory_bytes(), std::size_t{2} << 20);
  // The oldest kept sample's names are there; the overwritten ones' are gone.
  EXPECT_EQ(churning.name_of(1000 + 2 * 1401), "new-" + std::to_string(1000 + 2 * 1401));
  EXPECT_EQ(churning.name_of(1000 + 2 * 1400), "");
}

// A frame's devices as a sample keeps them: the first 16 disks and
// interfaces by name, the rest summed under "other" (the busiest's busy
// share), at most 4 adapters, the leaders as they were.
TEST(HistorySample, KeepsTheFirstDevicesAndSumsTheRestUnderOther) {
  Frame frame;
  frame.seq = 2;
  frame.interval = 1.0;
  for (int i = 0; i < 18; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "sd%c", 'a' + i);
    frame.disks.push_back({name, static_cast<std::uint64_t>(10 + i), 100.0 * i, 1.0, 5.0 * i});
  }
  for (int i = 0; i < 17; ++i) {
    frame.networks.push_back({"veth" + std::to_string(100 + i), static_cast<std::uint64_t>(50 + i), 1.0, i == 16 ? std::nullopt : std::optional<double>(2.0)});
  }
  for (int i = 0; i < 5; ++i) frame.gpus.push_back({"card" + std::to_string(i), "slot", static_cast<std::uint64_t>(90 + i), 10.0, 1, std::nullopt});
  frame.leaders.cpu = {{7, 70, "make", 12.5}};
  HistoryRing ring;
  ring.push(history_sample(frame));
  const json s = json::parse(history_json(ring, std::nullopt))["samples"][0];
  ASSERT_EQ(s["disks"].size(), 17u);
  EXPECT_EQ(s["disks"]["sdp"], json::parse(R"({"read":1500.0,"written":1.0,"busy":75.0,"id":25})"));
  EXPECT_EQ(s["disks"]["other"], json::parse(R"({"read":3300.0,"written":2.0,"busy":85.0,"id":0})"));
  ASSERT_EQ(s["networks"].size(), 17u);
  EXPECT_EQ(s["networks"]["other"], json::parse(R"({"received":1.0,"sent":null,"id":0})"));
  EXPECT_EQ(s["gpus"].size(), 4u);
  EXPECT_FALSE(s["gpus"]["card0"].contains("engines")) << "no engines reported: none written";
  EXPECT_EQ(s["leaders"]["cpu"], json::parse(R"([{"pid":7,"start_ticks":70,"name":"make","value":12.5}])"));
}

TEST(HistoryJson, WritesTheSampleAsThePageReadsIt) {
  HistoryRing ring;
  HistorySample first;
  first.seq = 1;
  first.time = 1765000000000;
  first.per_cpu = {kNoShare, kNoShare};
  first.memory_used = 2048;
  first.memory_total = 8192;
  first.memory_available = 6144;
  first.swap_total = 4096;
  ring.push(first);
  HistorySample second = first;
  second.seq = 2;
  second.time += 1000;
  second.cpu_total = 305;
  second.per_cpu = {1000, 0};
  second.swap_used = 1024;
  second.received = 1500;
  second.sent = 0;
  second.read = 1048576;
  second.written = 512;
  second.gpu_usage = 37.0f;
  second.gpu_memory_used = 1234567168;
  second.temperature = 45.3f;
  second.memory_cached = 1000;
  second.memory_buffers = 200;
  second.memory_shared = 30;
  second.disk_count = 1;
  second.disks[0] = {3, 4096.0f, kNoFigure, 125};
  second.interface_count = 1;
  second.interfaces[0] = {4, 10.0f, 20.0f};
  second.gpu_count = 1;
  second.gpus[0].id = 5;
  second.gpus[0].usage = 37.0f;
  second.gpus[0].memory_used = 1234567168;
  second.gpus[0].has_engines = true;
  second.gpus[0].engines = {400, kNoShare, 0, kNoShare, kNoShare};
  second.names = {{3, "nvme0n1"}, {4, "wlp2s0"}, {5, "card0"}};
  second.leader_count = {1, 1, 0, 0};
  second.leaders[0][0] = {42, 45.25f, 7, {'c', 'c', '1', 'p', 'l', 'u', 's'}};
  second.leaders[1][0] = {43, 1048576.0f, 8, {'f', 'i', 'r', 'e', 'f', 'o', 'x'}};
  ring.push(second);
  EXPECT_EQ(history_json(ring, std::nullopt),
            R"({"next":2,"samples":[)"
            R"({"seq":1,"time":1765000000000,"cpu":{"total":null,"per_cpu":[null,null]},)"
            R"("memory":{"used":2048,"total":8192,"available":6144,"cached":null,"buffers":null,"shared":null},)"
            R"("swap":{"used":0,"total":4096},)"
            R"("network":{"received":null,"sent":null},"disk":{"read":null,"written":null},)"
            R"("gpu":{"usage":null,"memory_used":null},"temperature":null,)"
            R"("disks":{},"networks":{},"gpus":{},"leaders":{"cpu":[],"memory":[],"disk":[],"gpu":[]}},)"
            R"({"seq":2,"time":1765000001000,"cpu":{"total":30.5,"per_cpu":[100.0,0.0]},)"
            R"("memory":{"used":2048,"total":8192,"available":6144,"cached":1000,"buffers":200,"shared":30},)"
            R"("swap":{"used":1024,"total":4096},)"
            R"("network":{"received":1500.0,"sent":0.0},"disk":{"read":1048576.0,"written":512.0},)"
            R"("gpu":{"usage":37.0,"memory_used":1234567168},"temperature":45.3,)"
            R"("disks":{"nvme0n1":{"read":4096.0,"written":null,"busy":12.5,"id":3}},)"
            R"("networks":{"wlp2s0":{"received":10.0,"sent":20.0,"id":4}},)"
            R"("gpus":{"card0":{"usage":37.0,"memory_used":1234567168,)"
            R"("engines":{"render":40.0,"compute":null,"copy":0.0,"video_decode":null,"video_encode":null},"id":5}},)"
            R"("leaders":{"cpu":[{"pid":42,"start_ticks":7,"name":"cc1plus","value":45.25}],)"
            R"("memory":[{"pid":43,"start_ticks":8,"name":"firefox","value":1048576}],"disk":[],"gpu":[]}}]})");
  EXPECT_EQ(history_json(HistoryRing(), std::nullopt), R"({"next":0,"samples":[]})");
}

// --- The collector's frames on a machine tree -------------------------------------

using FakeClock = testing::MovedClock;
using testing::opened_in;

// A collector without a thread over a machine tree: each sample() reads one frame.
struct Sampler {
  Sampler(const MachineRoots& roots, const FakeClock& clock) : collector(sources(roots, clock), clock.clock()) {}

  static CollectorSources sources(const MachineRoots& roots, const FakeClock& clock) {
    CollectorSources s;
    s.machine = make_machine_provider(roots, std::nullopt, clock.clock());
    s.machine_roots = roots;
    s.devices = roots;
    return s;
  }
  void sample() {
    collector.when(0, 0, 0ms, [](const Collector::FramePtr&) {});
  }
  json samples(std::optional<std::uint64_t> after = std::nullopt) const {
    return json::parse(collector.history(after))["samples"];
  }

  Collector collector;
};

json samples_of(const std::unique_ptr<Sampler>& sampler, std::optional<std::uint64_t> after = std::nullopt) {
  return sampler->samples(after);
}

// The amd-desktop machine with counters the test sets: two processors,
// one wired interface beside loopback, one disk with a partition and an
// encrypted volume on it, a loop device.
struct CountingMachine {
  TempTree tree{"amd-desktop"};
  FakeClock clock;

  CountingMachine() {
    std::filesystem::remove_all(tree / "sys/class/net");
    for (const char* name : {"eth0", "lo"}) {
      const std::string dir = std::string("sys/class/net/") + name + "/";
      tree.write(dir + "operstate", name == std::string("lo") ? "unknown\n" : "up\n");
      tree.write(dir + "address", "52:54:00:12:34:56\n");
      tree.write(dir + "addr_len", "6\n");
      tree.write(dir + "ifindex", name == std::string("lo") ? "1\n" : "2\n");
    }
    tree.write("sys/class/net/lo/type", "772\n");
    tree.write("sys/block/sda/size", "1\n");
    tree.write("sys/block/dm-0/slaves/sda2", "");
    tree.write("sys/block/loop0/size", "1\n");
  }

  void set(std::uint64_t cpu0_busy, std::uint64_t cpu0_idle, std::uint64_t cpu1_busy, std::uint64_t cpu1_idle,
           std::uint64_t rx, std::uint64_t tx, std::uint64_t lo, std::uint64_t read_sectors, std::uint64_t written_sectors,
           std::uint64_t available_kb) const {
    // busy is user + system here, idle is idle + iowait.
    tree.write("proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n"
                            "cpu0 " + std::to_string(cpu0_busy) + " 0 0 " + std::to_string(cpu0_idle) + " 0 0 0 0 0 0\n" +
                                "cpu1 " + std::to_string(cpu1_busy / 2) + " 0 " + std::to_string(cpu1_busy - cpu1_busy / 2) +
                                " " + std::to_string(cpu1_idle) + " 0 0 0 0 0 0\nintr 0\n");
    tree.write("proc/meminfo", "MemTotal: 8000000 kB\nMemFree: 1000 kB\nMemAvailable: " + std::to_string(available_kb) +
                                   " kB\nSwapTotal: 1000 kB\nSwapFree: 250 kB\n");
    tree.write("sys/class/net/eth0/statistics/rx_bytes", std::to_string(rx) + "\n");
    tree.write("sys/class/net/eth0/statistics/tx_bytes", std::to_string(tx) + "\n");
    tree.write("sys/class/net/lo/statistics/rx_bytes", std::to_string(lo) + "\n");
    tree.write("sys/class/net/lo/statistics/tx_bytes", std::to_string(lo) + "\n");
    const std::string r = std::to_string(read_sectors);
    const std::string w = std::to_string(written_sectors);
    // The partition, the volume over it and the loop device move as much
    // again: none of it may count twice.
    tree.write("proc/diskstats", "   8 0 sda 1 0 " + r + " 0 1 0 " + w + " 0 0 0 0\n" +
                                     "   8 2 sda2 1 0 " + r + " 0 1 0 " + w + " 0 0 0 0\n" +
                                     " 254 0 dm-0 1 0 " + r + " 0 1 0 " + w + " 0 0 0 0\n" +
                                     "   7 0 loop0 1 0 " + r + " 0 1 0 " + w + " 0 0 0 0\n");
  }

  std::unique_ptr<Sampler> sampler() const { return std::make_unique<Sampler>(tree.roots(), clock); }
};

TEST(CollectorHistory, MeasuresSharesAndRatesBetweenTwoFrames) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 10000, 20000, 0, 100, 10, 6000000);
  const auto sampler = machine.sampler();
  sampler->sample();
  machine.clock.advance(2000ms);
  // cpu0 100 busy of 400, cpu1 50 of 100; eth0 2000 B in and 4000 out in
  // 2 s; 40 sectors read and 8 written in 2 s; loopback moves and is left out.
  machine.set(1100, 3300, 550, 550, 12000, 24000, 999999, 140, 18, 5000000);
  sampler->sample();

  const json samples = samples_of(sampler);
  ASSERT_EQ(samples.size(), 2u);
  const json& first = samples[0];
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["time"], 1765000000000u);
  EXPECT_EQ(first["cpu"], json::parse(R"({"total":null,"per_cpu":[null,null]})"));
  EXPECT_EQ(first["network"], json::parse(R"({"received":null,"sent":null})"));
  EXPECT_EQ(first["disk"], json::parse(R"({"read":null,"written":null})"));
  EXPECT_EQ(first["memory"]["used"], 2000000u * 1024);

  const json& second = samples[1];
  EXPECT_EQ(second["seq"], 2);
  EXPECT_EQ(second["time"], 1765000002000u);
  // The whole processor's share is the mean of its processors' (as the gauge shows it).
  EXPECT_EQ(second["cpu"], json::parse(R"({"total":37.5,"per_cpu":[25.0,50.0]})"));
  EXPECT_EQ(second["memory"], json::parse(R"({"used":3072000000,"total":8192000000,"available":5120000000,)"
                                          R"("cached":null,"buffers":null,"shared":null})"));
  EXPECT_EQ(second["swap"], json::parse(R"({"used":768000,"total":1024000})"));
  EXPECT_EQ(second["network"], json::parse(R"({"received":1000.0,"sent":2000.0})"));
  EXPECT_EQ(second["disk"], json::parse(R"({"read":10240.0,"written":2048.0})"));
  // The fixture's adapter (gpu_busy_percent 37) and its processor sensor.
  EXPECT_EQ(second["gpu"], json::parse(R"({"usage":37.0,"memory_used":1234567168})"));
  const TemperatureResult celsius = read_cpu_temperature(machine.tree.roots());
  ASSERT_TRUE(std::holds_alternative<float>(celsius));
  EXPECT_NEAR(second["temperature"].get<double>(), std::get<float>(celsius), 0.05);
}

// Each disk and interface on its own: bytes a second, a disk's busy share
// from io_ticks (ms doing I/O over the interval), a series id that holds while
// the device stays and is new for one that appears, comes back, or is
// another under the same name (an interface's new address); the adapter's
// engines from the fdinfo of a process holding its files.
TEST(CollectorHistory, MeasuresEachDeviceAndNumbersItsSeries) {
  const CountingMachine machine;
  // A process drawing on the adapter (0000:0b:00.0, DRM card1).
  machine.tree.write("sys/bus/pci/devices/0000:0b:00.0/drm/card1/dev", "226:1\n");
  machine.tree.write("proc/900/stat", "900 (game) S 1 900 900 0 -1 4194560 1 0 0 0 10 0 0 0 20 0 1 0 500 1000 100 "
                                      "18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
  machine.tree.link("proc/900/fd/3", "/dev/dri/renderD128");
  const auto fdinfo = [&](std::uint64_t gfx, std::uint64_t dec) {
    machine.tree.write("proc/900/fdinfo/3", "pos:\t0\nflags:\t02100002\ndrm-driver:\tamdgpu\ndrm-client-id:\t3\n"
                                            "drm-pdev:\t0000:0b:00.0\ndrm-engine-gfx:\t" + std::to_string(gfx) +
                                                " ns\ndrm-engine-dec:\t" + std::to_string(dec) + " ns\n");
  };
  const auto sdb = [&](std::uint64_t read, std::uint64_t io_ms) {
    machine.tree.write("sys/block/sdb/size", "1\n");
    std::ifstream in(machine.tree / "proc/diskstats");
    const std::string diskstats(std::istreambuf_iterator<char>(in), {});
    machine.tree.write("proc/diskstats", diskstats + "   8 16 sdb 1 0 " + std::to_string(read) + " 0 1 0 0 0 0 " +
                                             std::to_string(io_ms) + " 0\n");
  };
  const auto wlan = [&](const char* address, std::uint64_t rx) {
    const std::string dir = "sys/class/net/wlan0/";
    machine.tree.write(dir + "operstate", "up\n");
    machine.tree.write(dir + "address", std::string(address) + "\n");
    machine.tree.write(dir + "addr_len", "6\n");
    machine.tree.write(dir + "ifindex", "3\n");
    machine.tree.write(dir + "statistics/rx_bytes", std::to_string(rx) + "\n");
    machine.tree.write(dir + "statistics/tx_bytes", "0\n");
  };
  const auto sampler = machine.sampler();
  // 1: sda and eth0.
  machine.set(1000, 3000, 500, 500, 10000, 20000, 0, 100, 10, 6000000);
  fdinfo(0, 0);
  sampler->sample();
  // 2: sdb and wlan0 appear (no rates yet).
  machine.clock.advance(1000ms);
  machine.set(1000, 3000, 500, 500, 11000, 20000, 0, 104, 10, 6000000);
  sdb(1000, 50);
  wlan("02:00:00:00:00:01", 5000);
  fdinfo(250'000'000, 100'000'000);
  sampler->sample();
  // 3: both moved; sdb was busy 250 ms of the second.
  machine.clock.advance(1000ms);
  machine.set(1000, 3000, 500, 500, 12000, 20000, 0, 108, 10, 6000000);
  sdb(1002, 300);
  wlan("02:00:00:00:00:01", 6000);
  fdinfo(750'000'000, 100'000'000);
  sampler->sample();
  // 4: sdb leaves; wlan0 is another adapter under the same name.
  machine.clock.advance(1000ms);
  machine.set(1000, 3000, 500, 500, 13000, 20000, 0, 112, 10, 6000000);
  std::filesystem::remove_all(machine.tree / "sys/block/sdb");
  wlan("02:00:00:00:00:02", 100);
  sampler->sample();
  // 5: sdb is back.
  machine.clock.advance(1000ms);
  sdb(1002, 300);
  sampler->sample();

  const json s = samples_of(sampler);
  ASSERT_EQ(s.size(), 5u);
  const auto id = [&](std::size_t i, const char* kind, const char* name) { return s[i][kind][name]["id"].get<int>(); };
  EXPECT_EQ(s[0]["disks"]["sda"], json::parse(R"({"read":null,"written":null,"busy":null,"id":2})"));
  EXPECT_EQ(s[1]["disks"]["sda"], json::parse(R"({"read":2048.0,"written":0.0,"busy":0.0,"id":2})"));
  EXPECT_EQ(s[1]["disks"]["sdb"]["read"], nullptr);
  EXPECT_EQ(s[2]["disks"]["sdb"], json::parse(R"({"read":1024.0,"written":0.0,"busy":25.0,"id":)" +
                                              std::to_string(id(1, "disks", "sdb")) + "}"));
  EXPECT_FALSE(s[3]["disks"].contains("sdb"));
  EXPECT_NE(id(4, "disks", "sdb"), id(2, "disks", "sdb")) << "a disk that came back is a new series";
  EXPECT_EQ(s[2]["networks"]["wlan0"], json::parse(R"({"received":1000.0,"sent":0.0,"id":)" +
                                                   std::to_string(id(1, "networks", "wlan0")) + "}"));
  EXPECT_EQ(id(3, "networks", "eth0"), id(0, "networks", "eth0"));
  EXPECT_NE(id(3, "networks", "wlan0"), id(2, "networks", "wlan0")) << "another interface under the same name";
  EXPECT_EQ(s[3]["networks"]["wlan0"]["received"], nullptr);
  EXPECT_FALSE(s[0]["networks"].contains("lo"));
  // The adapter: its load and memory, and its engines (gfx 0.5 s of 1 s; dec idle).
  const json& gpu = s[2]["gpus"]["card1"];
  EXPECT_EQ(gpu["usage"], 37.0);
  EXPECT_EQ(gpu["engines"], json::parse(R"({"render":50.0,"compute":null,"copy":null,"video_decode":0.0,)"
                                         R"("video_encode":null})"));
  EXPECT_EQ(gpu["id"], s[0]["gpus"]["card1"]["id"]);
  EXPECT_EQ(s[2]["leaders"]["gpu"], json::parse(R"([{"pid":900,"start_ticks":500,"name":"game","value":50.0}])"));
}

TEST(CollectorHistory, CountersThatGoBackOrThingsThatAppearMoveNothing) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 10000, 20000, 0, 100, 10, 6000000);
  const auto sampler = machine.sampler();
  sampler->sample();
  machine.clock.advance(1000ms);
  // The interface's driver was reloaded (counters from 0) and a second
  // disk appeared: neither has anything to compare with.
  machine.set(1000, 3000, 500, 500, 10, 20, 0, 100, 10, 6000000);
  machine.tree.write("sys/block/sdb/size", "1\n");
  const std::string diskstats = [&] {
    std::ifstream in(machine.tree / "proc/diskstats");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  machine.tree.write("proc/diskstats", diskstats + "   8 16 sdb 1 0 5000 0 1 0 5000 0 0 0 0\n");
  sampler->sample();
  const json second = samples_of(sampler, 1).at(0);
  EXPECT_EQ(second["network"], json::parse(R"({"received":0.0,"sent":0.0})"));
  EXPECT_EQ(second["disk"], json::parse(R"({"read":0.0,"written":0.0})"));
  // No tick passed on either processor: the shares stay as last measured
  // (the first frame's, since boot: 1000 of 4000 and 500 of 1000).
  EXPECT_EQ(second["cpu"], json::parse(R"({"total":37.5,"per_cpu":[25.0,50.0]})"));
}

TEST(CollectorHistory, AMachineWithoutAdapterOrSensorHasNullFigures) {
  for (const char* fixture : {"no-gpu", "bare-container", "no-sensors"}) {
    const TempTree tree(fixture);
    FakeClock clock;
    const auto sampler = std::make_unique<Sampler>(tree.roots(), clock);
    sampler->sample();
    clock.advance(1000ms);
    sampler->sample();
    const json samples = samples_of(sampler);
    ASSERT_EQ(samples.size(), 2u) << fixture;
    EXPECT_EQ(samples[1]["gpu"], json::parse(R"({"usage":null,"memory_used":null})")) << fixture;
    EXPECT_EQ(samples[1]["temperature"], nullptr) << fixture;
  }
}

TEST(CollectorHistory, LeavesASleepingAdapterAsleep) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 0, 0, 0, 0, 0, 6000000);
  const std::filesystem::path adapter = machine.tree / "sys/bus/pci/devices/0000:0b:00.0";
  machine.tree.write("sys/bus/pci/devices/0000:0b:00.0/power/runtime_status", "suspended\n");
  const auto sampler = machine.sampler();
  const std::multiset<std::string> asleep = opened_in(adapter, [&] {
    sampler->sample();
    machine.clock.advance(1000ms);
    sampler->sample();
  });
  for (const char* figure : {"gpu_busy_percent", "mem_info_vram_used", "mem_info_vram_total", "pp_dpm_sclk"}) {
    EXPECT_EQ(asleep.count(figure), 0u) << figure << " was read";
  }
  EXPECT_EQ(samples_of(sampler).at(1)["gpu"], json::parse(R"({"usage":null,"memory_used":null})"));

  // Woken by something else: read as usual (and inotify does see the reads).
  machine.tree.write("sys/bus/pci/devices/0000:0b:00.0/power/runtime_status", "active\n");
  const std::multiset<std::string> awake = opened_in(adapter, [&] {
    machine.clock.advance(1000ms);
    sampler->sample();
  });
  EXPECT_GT(awake.count("gpu_busy_percent"), 0u);
  EXPECT_EQ(samples_of(sampler, 2).at(0)["gpu"]["usage"], 37.0);
}

// An Intel adapter's load takes a walk over every process's DRM files: not
// taken for the history (its leaders walk stat, and only the GPU holders' files).
TEST(CollectorHistory, WithNothingAskedAnIntelAdaptersLoadIsNotWalkedFor) {
  const TempTree tree("intel-laptop");
  FakeClock clock;
  const auto sampler = std::make_unique<Sampler>(tree.roots(), clock);
  sampler->sample();
  clock.advance(1000ms);
  sampler->sample();
  EXPECT_EQ(samples_of(sampler).at(1)["gpu"]["usage"], nullptr);
}

// A frame read early for a view just opened is published but is no second of
// the history: the samples stay one a second, numbered without a gap.
TEST(CollectorHistory, AnEarlyFrameIsNoSampleOfItsOwn) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 0, 0, 0, 0, 0, 6000000);
  Collector collector(Sampler::sources(machine.tree.roots(), machine.clock), machine.clock.clock());
  collector.start();
  ASSERT_TRUE(testing::eventually([&] { return collector.latest()->seq >= 2; }));
  // Just after a beat, past the moment an early frame is allowed.
  const std::uint64_t beat = collector.latest()->seq;
  ASSERT_TRUE(testing::eventually([&] { return collector.latest()->seq > beat; }));
  const std::uint64_t shown = collector.latest()->seq;
  ASSERT_TRUE(testing::eventually(
      [&] { return std::chrono::steady_clock::now() - collector.latest()->published > Collector::kEarlyAfter + 50ms; }));
  std::promise<std::uint64_t> early;
  collector.when(kNeedCpuReadings, 0, 5s, [&](const Collector::FramePtr& f) { early.set_value(f->seq); });
  auto early_seq = early.get_future();
  ASSERT_EQ(early_seq.wait_for(10s), std::future_status::ready);
  const std::uint64_t early_frame = early_seq.get();
  ASSERT_GT(early_frame, shown);
  // The beat after it.
  ASSERT_TRUE(testing::eventually([&] { return collector.latest()->seq > early_frame; }));
  collector.stop();
  const json samples = json::parse(collector.history(std::nullopt))["samples"];
  ASSERT_GE(samples.size(), 3u);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i]["seq"], i + 1) << samples.dump();
  // Frames: every beat and the early one; samples: the beats alone.
  EXPECT_EQ(samples.size() + 1, collector.latest()->seq);
}

// A process walk that takes `slow` of the test's clock in the first frame only.
class SlowFirstWalk : public testing::FakeMachine {
 public:
  SlowFirstWalk(FakeClock clock, std::chrono::milliseconds slow)
      : FakeMachine(std::make_shared<testing::FakeMachineState>()), clock_(std::move(clock)), slow_(slow) {}
  void refresh_second(bool processes, bool details, bool whole_names) override {
    clock_.advance(slow_);
    slow_ = 0ms;
    FakeMachine::refresh_second(processes, details, whole_names);
  }

 private:
  FakeClock clock_;
  std::chrono::milliseconds slow_;
};

// The counters are read after the walk: a walk slow in one second and quick in
// the next must not show as a change of rate.
TEST(CollectorHistory, RatesAreOverTheCountersOwnSpanNotTheFrames) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 10000, 20000, 0, 100, 10, 6000000);
  CollectorSources sources;
  sources.machine = std::make_unique<SlowFirstWalk>(machine.clock, 300ms);
  sources.machine_roots = machine.tree.roots();
  Collector collector(std::move(sources), machine.clock.clock());
  const auto frame = [&] { collector.when(0, 0, 0ms, [](const Collector::FramePtr&) {}); };
  frame();  // begins at 0, its counters read at 300 ms
  machine.clock.advance(700ms);
  // 700 B in and 1400 out, and 14 sectors read, in the 700 ms between the readings.
  machine.set(1100, 3300, 550, 550, 10700, 21400, 0, 114, 10, 6000000);
  frame();  // begins at 1000 ms, its counters read at once
  const json second = json::parse(collector.history(std::nullopt))["samples"][1];
  EXPECT_EQ(second["network"], json::parse(R"({"received":1000.0,"sent":2000.0})"));
  EXPECT_EQ(second["disk"], json::parse(R"({"read":10240.0,"written":0.0})"));
}

TEST(CollectorHistory, ItsThreadReadsAtOnceAndEndsWhenStopped) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 0, 0, 0, 0, 0, 6000000);
  auto collector = std::make_unique<Collector>(Sampler::sources(machine.tree.roots(), machine.clock));
  collector->start();
  collector->start();  // once is enough
  ASSERT_TRUE(testing::eventually([&] { return collector->ring().size() > 0; }));
  EXPECT_EQ(collector->ring().size(), 1u);
  EXPECT_TRUE(collector->running());
  const auto asked = std::chrono::steady_clock::now();
  collector->stop();  // wakes the thread and waits for its end
  EXPECT_FALSE(collector->running());
  // Not woken, the thread would sleep out the rest of its second.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 900ms);
  // Ended: no frame comes after the stop.
  const std::size_t kept = collector->ring().size();
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(collector->ring().size(), kept);
}

// --- The "history" command ---------------------------------------------------------

CommandAnswer ask(Plugin& plugin, const CommandArgs& args) {
  std::promise<CommandAnswer> answered;
  plugin.handle("history", args, [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  return answered.get_future().get();
}

TEST(HistoryCommand, AOneCommandToolSamplesOnEachAsk) {
  const CountingMachine machine;
  machine.set(1000, 3000, 500, 500, 0, 0, 0, 0, 0, 6000000);
  SystemInfoService service(std::make_shared<Collector>(Sampler::sources(machine.tree.roots(), machine.clock), machine.clock.clock()));
  const CommandAnswer once = ask(service, {});
  ASSERT_TRUE(once.ok) << once.json;
  EXPECT_EQ(json::parse(once.json)["next"], 1);
  EXPECT_EQ(json::parse(once.json)["samples"].size(), 1u);

  machine.clock.advance(1000ms);
  CommandArgs after;
  after.set("after", std::uint64_t{1});
  const json next = json::parse(ask(service, after).json);
  EXPECT_EQ(next["next"], 2);
  ASSERT_EQ(next["samples"].size(), 1u);
  EXPECT_EQ(next["samples"][0]["seq"], 2);
}

TEST(HistoryCommand, RefusesAnAfterThatIsNotAWholeNumber) {
  SystemInfoService service(make_machine_provider(MachineRoots::under(std::filesystem::path(ORBEL_FIXTURES) / "no-gpu")),
                            SnapshotStart::OnDemand);
  const ArgValue wrong[] = {std::string("3"), std::int64_t{-1}, 1.5, true, ArgStructure{}};
  for (const ArgValue& value : wrong) {
    CommandArgs args;
    args.set("after", value);
    const CommandAnswer a = ask(service, args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, R"("history: \"after\" must be a whole number")");
  }
  for (const ArgValue& value : {ArgValue{nullptr}, ArgValue{3.0}, ArgValue{std::uint64_t{7}}}) {
    CommandArgs args;
    args.set("after", value);
    const CommandAnswer a = ask(service, args);
    EXPECT_TRUE(a.ok) << a.json;
  }
}

}  // namespace
}  // namespace orbel
