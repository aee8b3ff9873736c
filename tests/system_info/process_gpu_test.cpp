// Each process's GPU use in "top_processes": two readings of the
// gpu-processes machine one second apart (amdgpu, i915 and xe clients, a
// shell with no DRM file, a driver that reports nothing), the descriptor
// walk's memory of what it need not read again, rows measured from their own
// last reading, and the NVIDIA library's per-process figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_tree.h"
#include "command_args_json.h"
#include "drm_usage.h"
#include "linux_machine.h"
#include "process_gpu.h"
#include "system_info_service.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;  // keeps the keys in the order written

constexpr std::uint64_t kSecond = 1'000'000'000;

// A clock the test moves.
struct FakeClock {
  std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(10 * kSecond);
  std::function<std::uint64_t()> fn() const {
    return [now = now] { return *now; };
  }
  void advance(std::uint64_t ns) const { *now += ns; }
};

// The fdinfo texts of one second later, over the copy.
void take_later_counters(const testing::TempTree& tree) {
  const fs::path later = fs::path(ORBEL_FIXTURES) / "drm-later/gpu-processes";
  fs::copy(later, tree.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

json top_processes(SystemInfoService& service) {
  json answer;
  service.handle("top_processes", command_args_from_json(json{{"count", 10}}),
                 [&answer](CommandAnswer a) { answer = json::parse(a.json); });
  return answer;
}

// pid, gpu_usage, gpu_memory of every row, in the answer's order.
json gpu_columns(const json& rows) {
  json out = json::array();
  for (const json& row : rows) out.push_back({row["pid"], row["gpu_usage"], row["gpu_memory"]});
  return out;
}

TEST(ProcessGpu, TwoReadingsOneSecondApart) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  SystemInfoService service(
      std::make_unique<LinuxMachine>(tree.roots(), std::nullopt, std::make_shared<DrmWalker>(tree.roots().proc, clock.fn())),
      SnapshotStart::OnDemand);

  // The first answer has no interval: memory only. Rows stay ranked by resident memory.
  const json first = top_processes(service);
  EXPECT_EQ(gpu_columns(first), json::parse(R"([
    [1200, null, 1409286144],
    [1300, null, null],
    [1400, null, 197132288],
    [1600, null, null],
    [1700, null, null],
    [1500, null, null]])"));
  // Each row: the process record's keys in its order, then the GPU figures.
  std::vector<std::string> keys;
  for (const auto& [key, value] : first[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "pid", "memory", "cpu_usage", "disk_usage", "gpu_usage", "gpu_memory"}));

  take_later_counters(tree);
  clock.advance(kSecond);
  // 1200, amdgpu: gfx 0.3 s + 0.25 s over two clients (one on two descriptors), enc 5 %: 55 %;
  //   VRAM grew by 256 MiB.
  // 1300, i915: render 10 % + 10 %, video 1.2 s over two engines: 60 %; system memory is no VRAM.
  // 1400, xe: rcs 25 of 100 cycles, ccs 40: 40 %.
  // 1600: its driver reports nothing; 1500: no DRM file.
  // 1700: two clients, each 0.7 s of one engine: held at 100 %.
  EXPECT_EQ(gpu_columns(top_processes(service)), json::parse(R"([
    [1200, 55.0, 1677721600],
    [1300, 60.0, null],
    [1400, 40.0, 197132288],
    [1600, null, null],
    [1700, 100.0, null],
    [1500, null, null]])"));

  // The other answers keep their records as they were.
  json all;
  service.handle("processes", CommandArgs{}, [&all](CommandAnswer a) { all = json::parse(a.json); });
  ASSERT_FALSE(all.empty());
  for (const json& p : all) EXPECT_FALSE(p.contains("gpu_usage") || p.contains("gpu_memory")) << p["pid"];
}

TEST(ProcessGpu, VideoMemoryFromTheKeysEachDriverGives) {
  const std::string client = "drm-driver:\tx\ndrm-client-id:\t1\ndrm-pdev:\t0000:03:00.0\n";
  struct Case {
    const char* what;
    std::string keys;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"amdgpu: VRAM plus GTT, not CPU", "drm-memory-vram:\t4 KiB\ndrm-memory-gtt:\t1 MiB\ndrm-memory-cpu:\t8 KiB\n", 4096 + 1048576},
      {"amdgpu's own keys before the common ones", "drm-resident-vram:\t9 KiB\ndrm-memory-vram:\t2 KiB\n", 2048},
      {"xe: resident VRAM and GTT", "drm-total-vram0:\t9 KiB\ndrm-resident-vram0:\t3 KiB\ndrm-resident-gtt:\t1 KiB\n", 4096},
      {"totals where nothing says resident", "drm-total-vram0:\t184320 KiB\n", 188743680},
      {"bare bytes", "drm-memory-vram:\t100\n", 100},
      {"system memory is not video memory", "drm-total-system0:\t12 MiB\ndrm-resident-system0:\t12 MiB\n", std::nullopt},
      {"a unit it does not know", "drm-memory-vram:\t4 PiB\n", std::nullopt},
      {"none given", "drm-engine-gfx:\t5 ns\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_drm_fdinfo(client + c.keys);
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(parsed->memory, c.bytes) << c.what;
  }
}

TEST(DrmWalker, ReadsOnlyWhatMayHaveChanged) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  DrmWalker walker(tree.roots().proc, clock.fn());
  auto walk = [&] {
    clock.advance(kSecond);
    return walker.walk();
  };
  const std::string reporting =
      "drm-driver:\ti915\ndrm-client-id:\t77\ndrm-pdev:\t0000:00:02.0\ndrm-engine-render:\t5 ns\n";
  // A kernel thread: no descriptors, no program.
  fs::create_directories(tree / "proc/2/fd");

  const DrmWalk first = walk();
  EXPECT_FALSE(first.processes.contains(1600));  // its driver reports nothing
  EXPECT_FALSE(first.processes.contains(1500));  // no DRM file at all
  EXPECT_EQ(first.processes.at(1200).size(), 2u);  // two clients, one of them on two descriptors

  // The silent card's descriptor is not read again while it leads to the same
  // node, and the kernel thread is not looked at again.
  tree.write("proc/1600/fdinfo/9", reporting);
  fs::create_symlink("/dev/dri/renderD128", tree / "proc/2/fd/3");
  tree.write("proc/2/fdinfo/3", reporting);
  EXPECT_FALSE(walk().processes.contains(1600));
  EXPECT_FALSE(walk().processes.contains(2));

  // Closed and opened again at the same number, on another node: read.
  fs::remove(tree / "proc/1600/fd/9");
  fs::create_symlink("/dev/dri/renderD128", tree / "proc/1600/fd/9");
  EXPECT_TRUE(walk().processes.contains(1600));

  // Another process under the same pid (another /proc entry) starts afresh;
  // the old folder is moved away first so its inode cannot be the new one's.
  fs::rename(tree / "proc/2", tree / "gone");
  fs::create_directories(tree / "proc/2/fd");
  fs::create_symlink("/dev/dri/renderD128", tree / "proc/2/fd/3");
  tree.write("proc/2/fdinfo/3", reporting);
  EXPECT_TRUE(walk().processes.contains(2));

  // The client both now show counts once for the machine.
  EXPECT_EQ(walk().clients().size(), first.clients().size() + 1);
}

TEST(DrmWalker, RowsAloneAreReadAndMeasuredFromTheirOwnLastReading) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  const auto walker = std::make_shared<DrmWalker>(tree.roots().proc, clock.fn());
  EXPECT_EQ(walker->walk({1300, 9999}).processes.size(), 1u);  // an ended process is no error

  ProcessGpuReader reader(tree.roots(), std::nullopt, walker);
  reader.sample({1200});
  take_later_counters(tree);
  clock.advance(kSecond);
  // 1300 was no row before: no share yet, then one from this reading on.
  reader.sample({1200, 1300});
  EXPECT_EQ(reader.of(1200).usage, 55.0);
  EXPECT_EQ(reader.of(1300).usage, std::nullopt);
  EXPECT_EQ(reader.of(1400), ProcessGpu{});  // not asked about
  clock.advance(kSecond);
  reader.sample({1200, 1300});
  EXPECT_EQ(reader.of(1300), (ProcessGpu{0.0, std::nullopt}));

  // One walker per /proc for as long as a reader holds it.
  const auto shared = DrmWalker::shared(tree.roots().proc);
  EXPECT_EQ(DrmWalker::shared(tree.roots().proc), shared);
}

TEST(ProcessGpu, NvidiaLibraryPerProcessFigures) {
  const testing::TempTree tree;
  fs::create_directories(tree / "proc");
  fs::create_directories(tree / "sys/module/nvidia");
  ProcessGpuReader reader(tree.roots(), ORBEL_FAKE_NVML);

  // The first reading has no span: memory only. 7001 is listed with a compute
  // and a graphics context; its memory counts once.
  reader.sample({7001, 7002});
  EXPECT_EQ(reader.of(7001), (ProcessGpu{std::nullopt, 805306368}));
  EXPECT_EQ(reader.of(7002), (ProcessGpu{}));
  // Then the busiest engine averaged over the span's samples (SM 40 % and
  // 60 %); a listed process without samples was idle.
  reader.sample({7001, 7002});
  EXPECT_EQ(reader.of(7001), (ProcessGpu{50.0, 805306368}));
  EXPECT_EQ(reader.of(7002), (ProcessGpu{0.0, std::nullopt}));
  EXPECT_EQ(reader.of(1), (ProcessGpu{}));

  // Without NVIDIA's kernel module the library is never loaded.
  fs::remove(tree / "sys/module/nvidia");
  ProcessGpuReader elsewhere(tree.roots(), ORBEL_FAKE_NVML);
  elsewhere.sample({7001});
  elsewhere.sample({7001});
  EXPECT_EQ(elsewhere.of(7001), (ProcessGpu{}));
}

// The processes holding GPU files are learnt without walking every process
// each second: a new process is looked at once, every process again at the
// slower full pass.
TEST(ProcessGpu, HoldersAreLearntFromNewProcessesAndTheFullPass) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  const auto walker = std::make_shared<DrmWalker>(tree.roots().proc, clock.fn());
  ProcessGpuReader reader(tree.roots(), std::nullopt, walker, clock.fn());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> processes{{1200, 1}, {1300, 1}, {1400, 1}, {1500, 1},
                                                                 {1600, 1}, {1700, 1}};
  const std::vector<std::uint32_t> drm{1200, 1300, 1400, 1700};
  EXPECT_EQ(reader.holders(processes), drm);

  // A new process with a GPU file is found at once; one that opens a GPU
  // file after it was looked at waits for the full pass.
  const std::string reporting =
      "drm-driver:\ti915\ndrm-client-id:\t91\ndrm-pdev:\t0000:00:02.0\ndrm-engine-render:\t5 ns\n";
  for (const char* pid : {"1500", "1800"}) {
    fs::create_directories(tree / "proc" / pid / "fd");
    fs::create_symlink("/dev/dri/renderD128", tree / "proc" / pid / "fd/7");
    tree.write(fs::path("proc") / pid / "fdinfo/7", reporting);
  }
  processes.emplace_back(1800, 5);
  clock.advance(kSecond);
  EXPECT_EQ(reader.holders(processes), (std::vector<std::uint32_t>{1200, 1300, 1400, 1700, 1800}));
  clock.advance(ProcessGpuReader::kFullPassNs);
  EXPECT_EQ(reader.holders(processes), (std::vector<std::uint32_t>{1200, 1300, 1400, 1500, 1700, 1800}));

  // Ended, or another process under the same pid: no holder until looked at.
  processes.erase(processes.begin());  // 1200 ended
  processes.back().second = 6;         // 1800 is another process now
  fs::remove(tree / "proc/1800/fd/7");
  clock.advance(kSecond);
  EXPECT_EQ(reader.holders(processes), (std::vector<std::uint32_t>{1300, 1400, 1500, 1700}));
}

// Sorting the list by GPU use: the holders' shares, highest first; every
// process without a share after them, by pid.
TEST(ProcessGpu, ProcessListSortsByGpuUse) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  SystemInfoService service(
      std::make_unique<LinuxMachine>(tree.roots(), std::nullopt, std::make_shared<DrmWalker>(tree.roots().proc, clock.fn())),
      SnapshotStart::OnDemand);
  auto gpu_order = [&service] {
    json answer;
    service.handle("process_list", command_args_from_json(json{{"sort", "gpu_usage"}}),
                   [&answer](CommandAnswer a) { answer = json::parse(a.json); });
    json out = json::array();
    for (const json& row : answer["rows"]) out.push_back({row["pid"], row["gpu_usage"]});
    return out;
  };
  EXPECT_EQ(gpu_order(), json::parse(R"([[1200,null],[1300,null],[1400,null],[1500,null],[1600,null],[1700,null]])"));
  take_later_counters(tree);
  clock.advance(kSecond);
  EXPECT_EQ(gpu_order(), json::parse(R"([[1700,100.0],[1300,60.0],[1200,55.0],[1400,40.0],[1500,null],[1600,null]])"));
}

// Each adapter's engines over a second, summed over every process that holds
// its files, a client shared by two descriptors counted once: amdgpu's gfx
// (two clients, 0.3 s and 0.25 s) and enc; i915's render past 100 % (held
// there) and its video engine of two instances; xe's cycle counters.
TEST(ProcessGpu, EnginesAreSummedOverTheProcessesEachClientOnce) {
  const testing::TempTree tree("gpu-processes");
  const FakeClock clock;
  ProcessGpuReader reader(tree.roots(), std::nullopt, std::make_shared<DrmWalker>(tree.roots().proc, clock.fn()));
  const std::vector<std::uint32_t> pids{1200, 1300, 1400, 1500, 1600, 1700};
  reader.sample(pids);
  EXPECT_TRUE(reader.engines().empty()) << "one reading is no interval";
  take_later_counters(tree);
  clock.advance(kSecond);
  reader.sample(pids);
  std::map<std::string, GpuEngineFigures> by_device;
  for (const GpuEngineShares& e : reader.engines()) by_device[e.pdev] = e.engines;
  const std::optional<double> none;
  const std::map<std::string, GpuEngineFigures> expected = {
      {"0000:03:00.0", {55.0, 0.0, none, 0.0, 5.0}},
      {"0000:00:02.0", {100.0, none, 0.0, 60.0, none}},
      {"0000:04:00.0", {25.0, 40.0, 0.0, none, none}},
  };
  ASSERT_EQ(by_device.size(), expected.size());
  for (const auto& [pdev, engines] : expected) {
    for (std::size_t i = 0; i < kGpuEngineKinds; ++i) {
      ASSERT_EQ(by_device[pdev][i].has_value(), engines[i].has_value()) << pdev << " engine " << i;
      if (engines[i]) {
        EXPECT_NEAR(*by_device[pdev][i], *engines[i], 0.01) << pdev << " engine " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orbel
