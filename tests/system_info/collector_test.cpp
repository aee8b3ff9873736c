#include "collector.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "local_machine.h"
#include "read_lane.h"
#include "read_stall.h"
#include "../support/eventually.h"
#include "../support/machine_watch.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

using FakeClock = testing::MovedClock;
using testing::opened_in;

// A collector without a thread over a copy of a fixture machine: each frame()
// reads one frame with what it asks for, on the test's clock.
struct Machine {
  explicit Machine(const char* fixture) : tree(fixture), collector(sources(tree.roots(), clock), clock.clock()) {}

  static CollectorSources sources(const MachineRoots& roots, const FakeClock& clock) {
    CollectorSources s;
    s.machine = make_machine_provider(roots, std::nullopt, clock.clock());
    s.machine_roots = roots;
    s.devices = roots;
    return s;
  }
  Collector::FramePtr frame(unsigned needs = 0) {
    Collector::FramePtr got;
    collector.when(needs, 0, 0ms, [&got](const Collector::FramePtr& f) { got = f; });
    return got;
  }

  testing::TempTree tree;
  FakeClock clock;
  Collector collector;
};

// Stall reads of matching paths for the test's length.
struct Stall {
  Stall(const std::string& pattern, std::chrono::milliseconds hold) { stall_machine_reads(pattern, hold); }
  ~Stall() { stall_machine_reads("", 0ms); }
};

// One reading of /proc/stat makes the processors' shares, the whole share,
// the processes' shares and the history's sample of the same second.
TEST(Collector, OneReadingOfTheSecondFeedsEveryFigure) {
  Machine m("process-list");
  m.frame(kNeedProcesses);
  m.clock.advance(1000ms);
  Collector::FramePtr f;
  const auto opened = opened_in(m.tree / "proc", [&] { f = m.frame(kNeedProcesses); }, IN_OPEN);
  EXPECT_EQ(opened.count("stat"), 1u) << "/proc/stat read more than once for one frame";
  ASSERT_FALSE(f->cpus.empty());
  ASSERT_TRUE(f->cpu_total);
  double sum = 0;
  for (const ProcessorEntry& c : f->cpus) sum += c.cpu_usage;
  EXPECT_NEAR(*f->cpu_total, sum / static_cast<double>(f->cpus.size()), 1e-6);
  EXPECT_FALSE(f->processes.empty());

  const HistoryRing ring = m.collector.ring();
  std::optional<HistorySample> last;
  ring.visit_after(std::nullopt, [&last](const HistorySample& s) { last = s; });
  ASSERT_TRUE(last);
  EXPECT_EQ(last->seq, f->seq);
  EXPECT_EQ(last->time, f->time.unix_ms);
  ASSERT_EQ(last->per_cpu.size(), f->cpus.size());
  for (std::size_t i = 0; i < f->cpus.size(); ++i) {
    EXPECT_EQ(last->per_cpu[i], std::lround(f->cpus[i].cpu_usage * 10.0f)) << i;
  }
  EXPECT_EQ(last->cpu_total, std::lround(*f->cpu_total * 10.0));
}

// A process's transfer rate is the bytes between the readings of two frames
// over the time between those frames, whatever asked in between.
TEST(Collector, ProcessRatesAreTakenOnTheFramesClock) {
  Machine m("process-list");
  m.collector.want_io({500});
  m.frame(kNeedProcesses);
  m.tree.write("proc/500/io", "rchar: 10000000\nwchar: 20000\nsyscr: 1\nsyscw: 1\nread_bytes: 0\nwrite_bytes: 0\n");
  m.clock.advance(2000ms);
  const Collector::FramePtr f = m.frame(kNeedProcesses);
  const FrameProcess* p = f->find(500);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->read_rate);
  EXPECT_EQ(*p->read_rate, 3000000u);  // 6,000,000 bytes in 2 s
  EXPECT_EQ(p->written_rate, std::optional<std::uint64_t>(0));
  // Only what was asked for: the table's other rows read no transfers.
  EXPECT_FALSE(f->find(501)->read_rate);
}

// A process's cgroup is read only while groups are asked for, and once for
// a process past its first seconds.
TEST(Collector, CgroupsAreReadForGroupsOnly) {
  Machine m("process-list");
  m.tree.write("proc/500/cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x-1.scope\n");
  const unsigned texts = kNeedProcesses | kNeedProcessTexts;
  auto opened = opened_in(m.tree / "proc/500", [&] { m.frame(texts); }, IN_OPEN);
  EXPECT_EQ(opened.count("cgroup"), 0u);
  Collector::FramePtr f;
  opened = opened_in(m.tree / "proc/500", [&] { f = m.frame(texts | kNeedProcessGroups); }, IN_OPEN);
  EXPECT_EQ(opened.count("cgroup"), 1u);
  ASSERT_TRUE(f->find(500)->app);
  EXPECT_EQ(f->find(500)->app->kind, ProcessApp::Kind::App);
  EXPECT_TRUE(f->desktop_names);
  EXPECT_FALSE(f->find(2)->app);  // a kernel thread's is never read
  m.clock.advance(1000ms);
  opened = opened_in(m.tree / "proc/500", [&] { f = m.frame(texts | kNeedProcessGroups); }, IN_OPEN);
  EXPECT_EQ(opened.count("cgroup"), 0u);
  EXPECT_TRUE(f->find(500)->app);
}

// A process's stat line: processor ticks, start and resident pages as given.
std::string stat_line(std::uint32_t pid, const std::string& comm, std::uint64_t ticks, std::uint64_t start,
                      std::uint64_t rss_pages) {
  return std::to_string(pid) + " (" + comm + ") S 1 " + std::to_string(pid) + " " + std::to_string(pid) +
         " 0 -1 4194560 100 0 0 0 " + std::to_string(ticks) + " 0 0 0 20 0 1 0 " + std::to_string(start) +
         " 100000000 " + std::to_string(rss_pages) + " 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
}

// /proc/stat of two processors with `busy` ticks of each out of `total`.
std::string machine_stat(std::uint64_t busy, std::uint64_t total) {
  const std::string line = std::to_string(busy) + " 0 0 " + std::to_string(total - busy) + " 0 0 0 0 0 0\n";
  return "cpu  " + std::to_string(2 * busy) + " 0 0 " + std::to_string(2 * (total - busy)) + " 0 0 0 0 0 0\n" +
         "cpu0 " + line + "cpu1 " + line + "intr 0\nbtime 1765000000\n";
}

std::string io_text(std::uint64_t read, std::uint64_t written, std::uint64_t cancelled) {
  return "rchar: 0\nwchar: 0\nsyscr: 0\nsyscw: 0\nread_bytes: " + std::to_string(read) +
         "\nwrite_bytes: " + std::to_string(written) + "\ncancelled_write_bytes: " + std::to_string(cancelled) + "\n";
}

// The leaders of a second, with nothing asked: the processes that used the
// most processor (percent of the whole: 2 processors), memory (resident
// bytes) and storage (read plus written less cancelled, a second) between
// two frames, largest first, at most five, none that used nothing.
TEST(Collector, EachSecondKnowsItsLeaders) {
  Machine m("process-list");
  for (const char* pid : {"1", "2", "10", "500", "501", "502", "503", "504"}) std::filesystem::remove_all(m.tree / "proc" / pid);
  const long page = ::sysconf(_SC_PAGESIZE);
  struct Row {
    std::uint32_t pid;
    const char* comm;
    std::uint64_t start, rss, ticks_then, ticks_now, read_then, read_now, written_now;
  };
  const Row rows[] = {
      {500, "firefox", 1000, 50000, 4000, 4100, 0, 4096000, 2048000},
      {501, "Web Content", 1100, 80000, 1500, 1504, 0, 1000, 0},
      {504, "python3", 3000, 10000, 300, 340, 0, 0, 0},
      {600, "idle", 3100, 10, 5, 5, 0, 0, 0},
      {601, "a", 3200, 9, 0, 0, 0, 0, 0},
      {602, "b", 3300, 8, 0, 0, 0, 0, 0},
      {603, "c", 3400, 7, 0, 0, 0, 0, 0},
  };
  const auto write = [&](bool now) {
    m.tree.write("proc/stat", machine_stat(now ? 1200 : 1000, now ? 2400 : 2000));
    m.tree.write("proc/uptime", "5000.00 9000.00\n");
    for (const Row& r : rows) {
      const std::string dir = "proc/" + std::to_string(r.pid) + "/";
      m.tree.write(dir + "stat", stat_line(r.pid, r.comm, now ? r.ticks_now : r.ticks_then, r.start, r.rss));
      m.tree.write(dir + "io", now ? io_text(r.read_now, r.written_now, r.pid == 500 ? 48000 : 0) : io_text(r.read_then, 0, 0));
    }
  };
  write(false);
  m.frame();
  write(true);
  m.clock.advance(1000ms);
  const FrameLeaders leaders = m.frame()->leaders;
  const auto pids = [](const std::vector<Leader>& list) {
    std::vector<std::pair<std::uint32_t, double>> out;
    for (const Leader& l : list) out.emplace_back(l.pid, l.value);
    return out;
  };
  using Rows = std::vector<std::pair<std::uint32_t, double>>;
  // 100 of the machine's 800 ticks (400 on each processor): 25 % of one,
  // 12.5 % of the whole.
  EXPECT_EQ(pids(leaders.cpu), (Rows{{500, 12.5}, {504, 5.0}, {501, 0.5}}));
  ASSERT_EQ(leaders.memory.size(), 5u);
  EXPECT_EQ(leaders.memory[0].pid, 501u);
  EXPECT_EQ(leaders.memory[0].value, 80000.0 * static_cast<double>(page));
  EXPECT_EQ(leaders.memory[0].name, "Web Content");
  EXPECT_EQ(leaders.memory[0].start_ticks, 1100u);
  EXPECT_EQ(leaders.memory[4].pid, 601u);
  EXPECT_EQ(pids(leaders.disk), (Rows{{500, 4096000.0 + 2000000.0}, {501, 1000.0}}));
  EXPECT_TRUE(leaders.gpu.empty());

  // The history's sample holds the same lists.
  const json sample = json::parse(m.collector.history(1))["samples"].at(0);
  EXPECT_EQ(sample["leaders"]["cpu"][0], json::parse(R"({"pid":500,"start_ticks":1000,"name":"firefox","value":12.5})"));
  EXPECT_EQ(sample["leaders"]["disk"][0]["value"], 6096000);
}

// Command lines and users are read once per process, not every frame.
TEST(Collector, TextsAreReadOncePerProcess) {
  Machine m("process-list");
  m.frame(kNeedProcesses | kNeedProcessTexts);
  m.clock.advance(1000ms);
  const auto opened = opened_in(m.tree / "proc/500", [&] { m.frame(kNeedProcesses | kNeedProcessTexts); }, IN_OPEN);
  EXPECT_EQ(opened.count("cmdline"), 0u);
  EXPECT_EQ(opened.count("status"), 0u);
  EXPECT_EQ(opened.count("stat"), 1u);
  EXPECT_NE(m.frame(kNeedProcesses | kNeedProcessTexts)->find(500)->command_line(), "");
}

// With nothing asked (the window hidden) each process's stat is still read
// every second, for the history's leaders, and its transfers; never its
// command line, status (the user) or environment, and the frame carries no
// table.
TEST(Collector, WithNothingAskedTheWalkReadsStatAndNoTexts) {
  Machine m("process-list");
  const auto opened = opened_in(m.tree / "proc/500", [&] {
    m.frame();
    m.clock.advance(1000ms);
    m.frame();
  }, IN_OPEN);
  EXPECT_EQ(opened.count("stat"), 2u);
  EXPECT_EQ(opened.count("cmdline"), 0u);
  EXPECT_EQ(opened.count("status"), 0u);
  EXPECT_EQ(opened.count("environ"), 0u);
  const auto f = m.frame();
  EXPECT_EQ(f->processes.size(), 0u);
  EXPECT_FALSE(f->leaders.memory.empty());
}

// A command line whose read blocks: the frame goes out on time without it,
// the next frame does not wait on the same file again, and once the read
// comes back the line is there.
TEST(Collector, AStuckCommandLineHoldsBackNothingElse) {
  Machine m("process-list");
  // The read sticks far longer than a frame may take, so waiting for it shows
  // however busy the machine is; the bounds below leave a busy two-processor
  // machine a second and more of slack and are still far short of the stall.
  const Stall stall("*/proc/500/cmdline", 5000ms);
  const auto began = Steady::now();
  const Collector::FramePtr first = m.frame(kNeedProcesses | kNeedProcessTexts);
  EXPECT_LT(Steady::now() - began, Collector::kReadBudget + 1500ms);
  ASSERT_NE(first->find(500), nullptr);
  EXPECT_EQ(first->find(500)->command_line(), "");
  EXPECT_NE(first->find(501)->command_line(), "") << "another process's line waited for the stuck one";

  // Waiting for the stuck file again would cost the whole read budget.
  const auto again = Steady::now();
  m.clock.advance(1000ms);
  m.frame(kNeedProcesses | kNeedProcessTexts);
  EXPECT_LT(Steady::now() - again, Collector::kReadBudget) << "the stuck file was waited for again";

  ASSERT_TRUE(testing::eventually([] { return machine_reads_stalling() == 0; }, 15s));
  stall_machine_reads("", 0ms);
  m.clock.advance(1000ms);
  const Collector::FramePtr later = m.frame(kNeedProcesses | kNeedProcessTexts);
  EXPECT_NE(later->find(500)->command_line(), "");
}

// A device attribute that blocks: the frame goes out on time with the
// devices' figures as last read (none yet), and they come once it answers.
TEST(Collector, AStuckDeviceAttributeLeavesItsFiguresAsLastRead) {
  Machine m("amd-desktop");
  const Stall stall("*/gpu_busy_percent", 5000ms);
  const auto began = Steady::now();
  const Collector::FramePtr first = m.frame(kNeedAdapters);
  EXPECT_LT(Steady::now() - began, Collector::kReadBudget + 1500ms);
  EXPECT_FALSE(first->gpu_load);
  EXPECT_FALSE(first->gpu_info);
  EXPECT_FALSE(first->cpus.empty()) << "the processors waited for the adapter";

  ASSERT_TRUE(testing::eventually([] { return machine_reads_stalling() == 0; }, 15s));
  stall_machine_reads("", 0ms);
  // Once it answers, a following frame has its figures (a busy machine may
  // need a few frames for the lane's reading to come back within one).
  Collector::FramePtr later;
  EXPECT_TRUE(testing::eventually([&] {
    m.clock.advance(1000ms);
    later = m.frame(kNeedAdapters);
    return later->gpu_load.has_value();
  }));
  ASSERT_TRUE(later->gpu_load);
  EXPECT_EQ(*later->gpu_load, 37.0);
  ASSERT_TRUE(later->gpu_info);
  EXPECT_TRUE(later->gpu_info->ok);
}

// With its thread running: an answer that waits for a frame no second brings
// is given the latest at its own time, not at the next frame's; one answer that
// throws leaves the others answered.
TEST(Collector, WaitingAnswersEndOnTimeAndOneThatThrowsDropsNoOther) {
  Machine m("process-list");
  m.collector.start();
  ASSERT_TRUE(testing::eventually([&] { return m.collector.latest()->seq > 0; }));
  // Asked just after a frame, so the next is most of a second away.
  const std::uint64_t at = m.collector.latest()->seq;
  ASSERT_TRUE(testing::eventually([&] { return m.collector.latest()->seq > at; }));
  const std::uint64_t asked = m.collector.latest()->seq;
  std::promise<std::uint64_t> expired;
  m.collector.when(0, asked + 1000, 100ms, [&](const Collector::FramePtr& f) { expired.set_value(f->seq); });
  auto seq = expired.get_future();
  ASSERT_EQ(seq.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(seq.get(), asked) << "answered only when the next frame came";

  std::promise<void> second;
  m.collector.when(0, m.collector.latest()->seq, 5s, [](const Collector::FramePtr&) {
    throw std::runtime_error("an answer that fails");
  });
  m.collector.when(0, m.collector.latest()->seq, 5s, [&](const Collector::FramePtr&) { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(m.collector.stop(5s));
}

// Every lane thread held by a stuck read while the process view asks for its
// texts: the reads no thread took up are let go, and once a thread is free
// the texts are read (a dropped batch must not keep its place for ever).
TEST(Collector, TextsAreReadOnceTheLaneHasAThreadAgain) {
  Machine m("process-list");
  const testing::TempTree files;
  const Stall stall("*/held-*", 8000ms);
  const std::size_t threads = ReadLane::shared().threads();
  const std::size_t before = machine_reads_stalled();
  for (std::size_t i = 0; i < threads; ++i) {
    files.write("held-" + std::to_string(i), "x");
    const ReadLane::Deadline within(Steady::now() + 1000ms);
    const std::string path = (files / ("held-" + std::to_string(i))).string();
    ReadLane::shared().read_text(AT_FDCWD, path.c_str(), 100);
  }
  ASSERT_TRUE(testing::eventually([&] { return machine_reads_stalled() - before == threads; }));
  for (int i = 0; i < 3; ++i) {
    m.frame(kNeedProcesses | kNeedProcessTexts);
    m.clock.advance(1000ms);
  }
  ASSERT_TRUE(testing::eventually([] { return machine_reads_stalling() == 0; }, 20s));
  stall_machine_reads("", 0ms);
  EXPECT_TRUE(testing::eventually([&] {
    m.clock.advance(1000ms);
    const Collector::FramePtr f = m.frame(kNeedProcesses | kNeedProcessTexts);
    return f->find(501) != nullptr && !f->find(501)->command_line().empty();
  })) << "the texts were never read again";
}

// The threads named "orbel-read" of this process.
int lane_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "orbel-read") ++n;
  }
  return n;
}

// Many stuck files: each read gives up at its deadline, the lane never has
// more threads than its size, a file already stuck is not waited for again,
// and the threads come back when the reads return.
TEST(ReadLane, ManyStuckFilesTakeNoMoreThanItsThreads) {
  const testing::TempTree tree;
  for (int i = 0; i < 6; ++i) tree.write("stuck-" + std::to_string(i), "x");
  tree.write("fine", "ok");
  const int before = lane_threads();
  ReadLane lane(2);
  // Its threads name themselves as they start.
  EXPECT_TRUE(testing::eventually([&] { return lane_threads() >= before + 2; }));
  EXPECT_EQ(lane_threads(), before + 2);
  const Stall stall("*/stuck-*", 3000ms);
  for (int i = 0; i < 6; ++i) {
    bool pending = false;
    // The first two long enough for an idle thread to take them up however busy
    // the machine; the rest find both threads stuck.
    const ReadLane::Deadline within(Steady::now() + (i < 2 ? 1000ms : 50ms));
    const std::string path = (tree / ("stuck-" + std::to_string(i))).string();
    EXPECT_FALSE(lane.read_text(AT_FDCWD, path.c_str(), 100, &pending)) << i;
    EXPECT_TRUE(pending) << i;
  }
  EXPECT_EQ(lane_threads(), before + 2);
  // The two running; the four given up before they started are dropped, not queued.
  EXPECT_EQ(machine_reads_stalling(), 2u);
  EXPECT_EQ(lane.busy(), 2u);

  // Given a long deadline, a file still stuck is refused at once all the same.
  const auto again = Steady::now();
  bool pending = false;
  const std::string first = (tree / "stuck-0").string();
  {
    const ReadLane::Deadline within(Steady::now() + 2000ms);
    EXPECT_FALSE(lane.read_text(AT_FDCWD, first.c_str(), 100, &pending));
  }
  EXPECT_TRUE(pending);
  EXPECT_LT(Steady::now() - again, 1000ms) << "a file still stuck was waited for again";

  // The two running reads return; the four queued behind them are dropped or run.
  ASSERT_TRUE(testing::eventually([] { return machine_reads_stalling() == 0; }, 15s));
  stall_machine_reads("", 0ms);
  EXPECT_TRUE(testing::eventually([&] { return lane.busy() == 0; }, 15s));
  const std::string fine = (tree / "fine").string();
  const auto text = lane.read_text(AT_FDCWD, fine.c_str(), 100, &pending);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "ok");
  EXPECT_FALSE(pending);
}

}  // namespace
}  // namespace orbel
