// The sampling refresh: processor time from each process's CPU clock, memory
// from statm when it ran, leads or comes round in the sweep, stat only for
// what the clock cannot tell (a new process, a pid handed out again, a parent
// gone, a row shown). On fixture trees with clocks the test moves, and on
// real children of this test.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../support/children.h"
#include "../support/eventually.h"
#include "../support/temp_tree.h"
#include "machine_file.h"
#include "process_table.h"
#include "read_stall.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kBoot = 1700000000;
constexpr std::uint64_t kSecond = 1'000'000'000;

std::string stat_line(std::uint32_t pid, const std::string& comm, std::uint32_t ppid, std::uint64_t starttime,
                      std::uint64_t rss = 100) {
  return std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) + " " + std::to_string(pid) +
         " 1234 0 -1 4194560 0 0 0 0 5 0 0 0 20 0 1 0 " + std::to_string(starttime) + " 8192000 " +
         std::to_string(rss) + " 0 0 0 0\n";
}

std::string machine_stat(std::uint64_t idle) {
  // Two processors; the whole machine's ticks are the first line's sum.
  return "cpu  1000 0 1000 " + std::to_string(idle) + " 0 0 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0 0 0\n"
         "cpu1 1 0 0 1 0 0 0 0 0 0\nbtime " + std::to_string(kBoot) + "\n";
}

// A machine tree of a few processes whose clocks and time the test moves.
struct SampledTree {
  testing::TempTree tree{"intel-laptop"};
  std::map<std::uint32_t, std::uint64_t> clocks;  // a pid missing: gone
  std::uint64_t now_ns = 10 * kSecond;
  std::uint64_t idle = 100000;
  std::uint64_t now = kBoot + 3600;

  SampledTree() {
    for (const std::uint32_t pid : {1u, 2u, 9u, 1234u, 2345u, 2400u, 3456u}) {
      clocks[pid] = 1000 * kSecond;
      write(std::to_string(pid) + "/statm", "2000 100 50 10 0 300 0\n");
    }
    write("stat", machine_stat(idle));
    write("loadavg", "0.10 0.20 0.30 1/300 3500\n");
  }
  void write(const std::string& rel, const std::string& text) const { tree.write(fs::path("proc") / rel, text); }
  ProcessTableOptions options() {
    ProcessTableOptions o;
    o.now_seconds = [this] { return now; };
    o.now_ns = [this] { return now_ns; };
    o.clock_ticks = 100;
    o.page_size = 4096;
    o.cpu_ns = [this](std::uint32_t pid) -> std::optional<std::uint64_t> {
      const auto it = clocks.find(pid);
      if (it == clocks.end()) return std::nullopt;
      return it->second;
    };
    return o;
  }
  // A second passes: the machine's two processors count 200 ticks.
  void next_second() {
    now_ns += kSecond;
    now += 1;
    idle += 200;
    write("stat", machine_stat(idle));
  }
};

// How many reads of files matching `pattern` `run` made: the test builds'
// stall, held for no time, counts them.
template <class Run>
std::size_t reads_of(const std::string& pattern, Run&& run) {
  stall_machine_reads(pattern, 0ms);
  const std::size_t before = machine_reads_stalled();
  run();
  const std::size_t after = machine_reads_stalled();
  stall_machine_reads("", 0ms);
  return after - before;
}

TEST(ProcessSampler, ShareComesFromTheClockAndStatIsNotReadAgain) {
  SampledTree m;
  ProcessTable table(m.tree.roots(), m.options());
  ASSERT_TRUE(table.samples());
  table.refresh(ProcessRefreshKind::figures_only());
  // stat now says something else: a sampling refresh does not look.
  m.write("1234/stat", stat_line(1234, "renamed", 1, 360000));
  m.next_second();
  m.clocks[1234] += kSecond / 2;          // half of one processor
  m.clocks[2345] += 10 * kSecond;         // more than both: held at both
  const std::size_t stat_reads = reads_of("*/proc/1234/stat", [&] { table.refresh(ProcessRefreshKind::figures_only()); });
  EXPECT_EQ(stat_reads, 0u);
  EXPECT_FLOAT_EQ(table.entries().at(1234).cpu_usage, 50.0f);
  EXPECT_EQ(table.entries().at(1234).name, "(a) b)");
  EXPECT_FLOAT_EQ(table.entries().at(2345).cpu_usage, 200.0f);
  EXPECT_FLOAT_EQ(table.entries().at(1).cpu_usage, 0.0f);

  // A row shown has its stat read again, once, its share kept.
  const std::size_t row_reads = reads_of("*/proc/1234/stat", [&] {
    table.read_rows({1234});
    table.read_rows({1234});
  });
  EXPECT_EQ(row_reads, 1u);
  EXPECT_EQ(table.entries().at(1234).name, "renamed");
  EXPECT_FLOAT_EQ(table.entries().at(1234).cpu_usage, 50.0f);
}

TEST(ProcessSampler, MemoryOfWhatRanAtOnceOfTheRestWithinTheSweep) {
  SampledTree m;
  ProcessTable table(m.tree.roots(), m.options());
  table.refresh(ProcessRefreshKind::figures_only());

  m.write("1234/statm", "3000 700 50 10 0 300 0\n");
  m.write("2400/statm", "3000 900 50 10 0 300 0\n");
  m.next_second();
  m.clocks[1234] += 1000;  // ran
  table.refresh(ProcessRefreshKind::figures_only());
  EXPECT_EQ(table.entries().at(1234).memory, 700u * 4096);
  EXPECT_EQ(table.entries().at(1234).virtual_memory, 3000u * 4096);

  // 2400 sleeps: its figure is read in its turn, within ten seconds.
  int seconds = 1;
  while (table.entries().at(2400).memory != 900u * 4096 && seconds < 20) {
    m.next_second();
    table.refresh(ProcessRefreshKind::figures_only());
    ++seconds;
  }
  EXPECT_LE(seconds, 10);
  EXPECT_EQ(table.entries().at(2400).memory, 900u * 4096);

  // Another program's text (it ran exec): its stat is read for the new name.
  m.write("2345/stat", stat_line(2345, "bash", 1234, 370000));
  m.write("2345/statm", "5000 300 50 99 0 300 0\n");
  m.next_second();
  m.clocks[2345] += 1000;
  table.refresh(ProcessRefreshKind::figures_only());
  EXPECT_EQ(table.entries().at(2345).name, "bash");
}

TEST(ProcessSampler, EndedProcessesGoAndTheirChildrenGetTheirNewParent) {
  SampledTree m;
  ProcessTable table(m.tree.roots(), m.options());
  table.refresh(ProcessRefreshKind::figures_only());
  ASSERT_EQ(table.entries().at(2345).parent, 1234u);

  // 1234 ended (no pid handed out: the listing is skipped), and its
  // children were handed to PID 1. Its folder is even still there.
  m.clocks.erase(1234);
  m.write("2345/stat", stat_line(2345, "WebKitWebProces", 1, 370000));
  m.write("3456/stat", stat_line(3456, "defunct-child", 1, 390000));
  m.next_second();
  table.refresh(ProcessRefreshKind::figures_only());
  EXPECT_EQ(table.entries().count(1234), 0u);
  EXPECT_EQ(table.entries().at(2345).parent, 1u);
  EXPECT_EQ(table.entries().at(3456).parent, 1u);
}

TEST(ProcessSampler, APidHandedOutAgainIsANewProcess) {
  struct Case {
    const char* name;
    std::string loadavg;     // after the reuse
    std::int64_t clock_moves;  // of pid 2400
  };
  const Case cases[] = {
      // Pids 3501..2450 handed out since (round the end): 2400 among them,
      // though its clock went on.
      {"pid handed out since the listing", "0.10 0.20 0.30 1/300 2450\n", 5 * static_cast<std::int64_t>(kSecond)},
      // The clock went back: another process's.
      {"clock went back", "0.10 0.20 0.30 1/300 3500\n", -999 * static_cast<std::int64_t>(kSecond)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampledTree m;
    ProcessTable table(m.tree.roots(), m.options());
    table.refresh(ProcessRefreshKind::figures_only());
    const std::uint64_t changes = table.changes();
    m.write("2400/stat", stat_line(2400, "cron", 1, 395000));
    m.write("loadavg", c.loadavg);
    m.clocks[2400] = static_cast<std::uint64_t>(static_cast<std::int64_t>(m.clocks[2400]) + c.clock_moves);
    m.next_second();
    table.refresh(ProcessRefreshKind::figures_only());
    const ProcessEntry& reused = table.entries().at(2400);
    EXPECT_EQ(reused.name, "cron");
    EXPECT_EQ(reused.start_time, kBoot + 3950);
    EXPECT_GT(table.changes(), changes);
    EXPECT_EQ(table.list_facts(2400)->start_ticks, 395000u);
  }
}

TEST(ProcessSampler, NewProcessesAreListedOnlyWhenAPidWasHandedOut) {
  SampledTree m;
  ProcessTable table(m.tree.roots(), m.options());
  table.refresh(ProcessRefreshKind::figures_only());
  // A process folder appears without loadavg moving (a tree can do that;
  // the kernel cannot): not listed.
  m.write("5000/stat", stat_line(5000, "vim", 1234, 390500));
  m.clocks[5000] = 0;
  m.next_second();
  table.refresh(ProcessRefreshKind::figures_only());
  EXPECT_EQ(table.entries().count(5000), 0u);
  m.write("loadavg", "0.10 0.20 0.30 1/300 5000\n");
  m.next_second();
  table.refresh(ProcessRefreshKind::figures_only());
  ASSERT_EQ(table.entries().count(5000), 1u);
  EXPECT_EQ(table.entries().at(5000).name, "vim");

  // A few pids handed out: each is asked for its clock, nothing listed. 5010
  // is a thread's (no clock of its own); 5900 was not handed out.
  for (const std::uint32_t pid : {5005u, 5010u, 5900u}) {
    m.write(std::to_string(pid) + "/stat", stat_line(pid, "job" + std::to_string(pid), 5000, 390600));
  }
  m.clocks[5005] = 0;
  m.clocks[5900] = 0;
  m.write("loadavg", "0.10 0.20 0.30 1/300 5020\n");
  m.next_second();
  table.refresh(ProcessRefreshKind::figures_only());
  EXPECT_EQ(table.entries().count(5005), 1u);
  EXPECT_EQ(table.entries().count(5010), 0u);
  EXPECT_EQ(table.entries().count(5900), 0u);
}

// Real processes: the CPU clocks of this machine.

TEST(ProcessSamplerLive, ABusyChildsShareComesFromItsClockWithoutItsStat) {
  ProcessTable table{MachineRoots{}};
  ASSERT_TRUE(table.samples());
  const pid_t busy = ::fork();
  if (busy == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    volatile std::uint64_t spins = 0;
    for (;;) spins = spins + 1;
  }
  ASSERT_GT(busy, 0);
  table.refresh(ProcessRefreshKind::figures_only());
  const std::string stat = "/proc/" + std::to_string(busy) + "/stat";
  const auto pid = static_cast<std::uint32_t>(busy);
  float share = 0;
  const std::size_t reads = reads_of(stat, [&] {
    EXPECT_TRUE(testing::eventually([&] {
      std::this_thread::sleep_for(50ms);
      table.refresh(ProcessRefreshKind::figures_only());
      share = table.entries().count(pid) ? table.entries().at(pid).cpu_usage : 0.0f;
      return share > 5.0f;
    }));
  });
  EXPECT_EQ(reads, 0u);
  EXPECT_LE(share, 100.0f * static_cast<float>(::sysconf(_SC_NPROCESSORS_CONF)));
  // Its memory and transfers are read (kept open) each second it runs, and
  // the test builds' stall still reaches those reads.
  EXPECT_GE(reads_of("/proc/" + std::to_string(busy) + "/statm", [&] {
              EXPECT_TRUE(testing::eventually([&] {
                const std::size_t before = machine_reads_stalled();
                table.refresh(ProcessRefreshKind::figures_only());
                return machine_reads_stalled() > before;
              }));
            }),
            1u);
  EXPECT_EQ(reads_of("/proc/" + std::to_string(busy) + "/io", [&] {
              table.read_io({pid});
              std::this_thread::sleep_for(20ms);
              table.refresh(ProcessRefreshKind::figures_only());
              table.read_io({pid});
            }),
            2u);
  EXPECT_TRUE(table.entries().at(pid).disk_usage.readable);
  ::kill(busy, SIGKILL);
  ::waitpid(busy, nullptr, 0);
  // Gone, found by its clock.
  EXPECT_TRUE(testing::eventually([&] {
    table.refresh(ProcessRefreshKind::figures_only());
    return table.entries().count(pid) == 0;
  }));
}

TEST(ProcessSamplerLive, ASleepingChildsMemoryIsReadWithinTheSweep) {
  constexpr std::size_t kGrowth = 64u << 20;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char c;
    (void)!::read(go[0], &c, 1);
    void* block = ::mmap(nullptr, kGrowth, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) std::memset(block, 1, kGrowth);
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);
  ::close(go[0]);
  ProcessTable table{MachineRoots{}};
  table.refresh(ProcessRefreshKind::figures_only());
  const auto pid = static_cast<std::uint32_t>(child);
  ASSERT_EQ(table.entries().count(pid), 1u);
  const std::uint64_t before = table.entries().at(pid).memory;
  (void)!::write(go[1], "x", 1);
  ::close(go[1]);
  EXPECT_TRUE(testing::eventually(
      [&] {
        std::this_thread::sleep_for(100ms);
        table.refresh(ProcessRefreshKind::figures_only());
        return table.entries().count(pid) && table.entries().at(pid).memory >= before + kGrowth;
      },
      30s));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(ProcessSamplerLive, AnOrphanGetsItsNewParent) {
  int told[2], leave[2];
  ASSERT_EQ(::pipe(told), 0);
  ASSERT_EQ(::pipe(leave), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    const pid_t orphan = ::fork();
    if (orphan == 0) {
      for (;;) ::pause();
    }
    (void)!::write(told[1], &orphan, sizeof orphan);
    char c;
    (void)!::read(leave[0], &c, 1);
    ::_exit(0);
  }
  ASSERT_GT(parent, 0);
  pid_t orphan = -1;
  ASSERT_EQ(::read(told[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  ProcessTable table{MachineRoots{}};
  table.refresh(ProcessRefreshKind::figures_only());
  const auto pid = static_cast<std::uint32_t>(orphan);
  ASSERT_EQ(table.entries().count(pid), 1u);
  EXPECT_EQ(table.entries().at(pid).parent, static_cast<std::uint32_t>(parent));

  (void)!::write(leave[1], "x", 1);
  ::waitpid(parent, nullptr, 0);
  table.refresh(ProcessRefreshKind::figures_only());
  std::string keep;
  const auto st = testing::proc_stat_of("/proc/" + std::to_string(orphan) + "/stat", keep);
  ASSERT_TRUE(st);
  EXPECT_EQ(table.entries().count(static_cast<std::uint32_t>(parent)), 0u);
  EXPECT_NE(st->ppid, static_cast<std::uint32_t>(parent));
  EXPECT_EQ(table.entries().at(pid).parent, st->ppid);
  ::kill(orphan, SIGKILL);
  for (const int fd : {told[0], told[1], leave[0], leave[1]}) ::close(fd);
}

}  // namespace
}  // namespace orbel
