#include "process_table.h"

#include "machine_file.h"

#include <gtest/gtest.h>

#include "../support/eventually.h"
#include "../support/fixtures.h"
#include "../support/temp_tree.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orbel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using K = ProcessState::Kind;

constexpr std::uint64_t kBoot = 1700000000;
// Sum of the first eight figures of the fixture's "cpu" line.
constexpr double kMachineTicks = 1746840;

ProcessTableOptions fixed_clock(std::uint64_t* now) {
  ProcessTableOptions options;
  options.now_seconds = [now] { return *now; };
  options.clock_ticks = 100;
  options.page_size = 4096;
  return options;
}

using testing::fixture;

float usage(double proc_ticks, double machine_ticks, double cpus) {
  return static_cast<float>(100.0 * proc_ticks / machine_ticks * cpus);
}

// A writable copy of a fixture machine, removed afterwards.
class MachineCopy {
 public:
  explicit MachineCopy(const char* machine) : tree_(machine) {}
  MachineRoots roots() const { return tree_.roots(); }
  fs::path proc(const std::string& rel) const { return tree_ / "proc" / rel; }
  void write(const std::string& rel, const std::string& text) const { tree_.write(fs::path("proc") / rel, text); }

 private:
  testing::TempTree tree_;
};

std::string stat_line(std::uint32_t pid, const std::string& comm, char state, std::uint32_t ppid,
                      std::uint64_t utime, std::uint64_t starttime, std::uint64_t flags = 4194560) {
  return std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid) + " " +
         std::to_string(pid) + " 1234 0 -1 " + std::to_string(flags) + " 0 0 0 0 " + std::to_string(utime) +
         " 0 0 0 20 0 1 0 " + std::to_string(starttime) + " 8192000 100 0 0 0 0\n";
}

TEST(ProcessTable, ReadsEveryDetailOfAFixtureMachine) {
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(MachineRoots::under(fixture("intel-laptop")), fixed_clock(&now));
  table.refresh();
  table.read_details();
  const auto& entries = table.entries();
  ASSERT_EQ(entries.size(), 7u);

  ProcessEntry expected;
  expected.name = "(a) b)";
  expected.cmd = {"./a b", "", "--title=caf\xe9"};
  expected.exe = "/home/ana/bin/a b";
  expected.pid = 1234;
  expected.environ = {"LANG=C.UTF-8", "PATH=/usr/bin", "EMPTY="};
  expected.cwd = "/home/ana/proyecto-\xff";
  expected.root = "/";
  expected.memory = 25600ull * 4096;
  expected.virtual_memory = 2147483648ull;
  expected.parent = 1;
  expected.status = {K::Run};
  expected.start_time = kBoot + 3600;
  expected.run_time = 0;
  expected.cpu_usage = usage(2000, kMachineTicks, 8);
  expected.disk_usage = {7000, 7000, 5000, 5000};  // written total, written, read total, read
  expected.user_id = "1000";
  expected.effective_user_id = "0";
  expected.group_id = "1000";
  expected.effective_group_id = "1000";
  expected.session_id = 1234;
  EXPECT_EQ(entries.at(1234), expected);

  const ProcessEntry& init = entries.at(1);
  EXPECT_EQ(init.name, "systemd");
  EXPECT_EQ(init.cmd, (std::vector<std::string>{"/sbin/init", "splash"}));
  EXPECT_EQ(init.parent, std::nullopt);
  EXPECT_EQ(init.status.kind, K::Sleep);
  EXPECT_EQ(init.start_time, kBoot);
  EXPECT_EQ(init.run_time, 3600u);
  EXPECT_EQ(init.memory, 3200u * 4096);
  EXPECT_EQ(init.disk_usage.total_read_bytes, 987654321u);  // every transfer, not only disk blocks

  // Kernel threads: no executable, command line or environment, but a root.
  const ProcessEntry& kworker = entries.at(9);
  EXPECT_EQ(kworker.name, "kworker/0:1-events");
  EXPECT_EQ(kworker.status.kind, K::Idle);
  EXPECT_EQ(kworker.parent, 2u);
  EXPECT_FALSE(kworker.exe);
  EXPECT_TRUE(kworker.cmd.empty());
  EXPECT_EQ(kworker.root, "/");
}

TEST(ProcessTable, NamesCutCommandsAfterTheFileTheyCameFrom) {
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(MachineRoots::under(fixture("intel-laptop")), fixed_clock(&now));
  table.refresh(ProcessRefreshKind::figures_and_exe());
  const auto& entries = table.entries();
  EXPECT_EQ(entries.at(2345).name, "WebKitWebProcess");       // from the executable link
  EXPECT_EQ(entries.at(2400).name, "tessavik-orbel-helper");  // no link: from argv[0]
  // The command line was read only to name the process, not kept.
  EXPECT_TRUE(entries.at(2400).cmd.empty());
  EXPECT_TRUE(entries.at(2345).environ.empty());
  EXPECT_FALSE(entries.at(2345).cwd);
  EXPECT_FALSE(entries.at(2345).user_id);
  EXPECT_EQ(entries.at(2345).exe, "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/WebKitWebProcess");
}

TEST(ProcessTable, UnreadableFilesKeepDefaults) {
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(MachineRoots::under(fixture("intel-laptop")), fixed_clock(&now));
  table.refresh();
  // Another user's zombie: only stat is there.
  ProcessEntry expected;
  expected.name = "defunct-child";
  expected.pid = 3456;
  expected.parent = 1234;
  expected.status = {K::Zombie};
  expected.start_time = kBoot + 3900;
  expected.run_time = 0;  // floored: started "after" now
  expected.cpu_usage = usage(10, kMachineTicks, 8);
  expected.session_id = 1234;
  expected.disk_usage.readable = false;  // no io: unknown, not idle
  EXPECT_EQ(table.entries().at(3456), expected);
}

TEST(ProcessTable, SecondRefreshFormsDifferencesAndFollowsTheProcessList) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();
  table.read_details();

  now += 10;
  // 8000 ticks more for the machine.
  machine.write("stat", "cpu  84800 400 32280 1634000 2400 0 960 0 0 0\n" + [] {
    std::string cpus;
    for (int i = 0; i < 8; ++i) cpus += "cpu" + std::to_string(i) + " 1 0 0 1 0 0 0 0 0 0\n";
    return cpus;
  }() + "btime 1700000009\n");
  machine.write("1234/stat", stat_line(1234, "(a) b)", 'S', 1, 1900, 360000));  // less than the 2000 before
  machine.write("1234/io", "rchar: 6500\nwchar: 7000\nread_bytes: 0\nwrite_bytes: 4096\n");
  machine.write("1234/cmdline", "changed\0"s);
  machine.write("1/io", "rchar: 10\nwchar: 20\n");  // counters went backwards
  fs::remove_all(machine.proc("3456"));              // ended
  fs::create_directories(machine.proc("5000"));      // started
  machine.write("5000/stat", stat_line(5000, "vim", 'S', 1234, 4, 390500));
  machine.write("5000/cmdline", "vim\0notes.txt\0"s);
  fs::create_symlink("/usr/bin/vim.basic", machine.proc("5000/exe"));
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_details();
  table.read_io({1234, 1});  // the rows an answer carries

  const auto& entries = table.entries();
  EXPECT_EQ(entries.count(3456), 0u);
  ASSERT_EQ(entries.count(5000), 1u);
  EXPECT_EQ(entries.size(), 7u);

  const ProcessEntry& moved = entries.at(1234);
  // A previous time larger than the new one counts as 0.
  EXPECT_FLOAT_EQ(moved.cpu_usage, usage(1900, 8000, 8));
  EXPECT_EQ(moved.disk_usage, (ProcessIo{7000, 0, 6500, 1500}));
  EXPECT_EQ(moved.status.kind, K::Sleep);
  EXPECT_EQ(moved.cmd.front(), "./a b");   // known details are not read again
  EXPECT_EQ(moved.run_time, 10u);
  EXPECT_EQ(moved.start_time, kBoot + 3600);  // boot time kept from the first reading

  EXPECT_EQ(entries.at(1).disk_usage, (ProcessIo{20, 0, 10, 0}));
  EXPECT_EQ(entries.at(1).run_time, 3610u);
  EXPECT_FLOAT_EQ(entries.at(1).cpu_usage, 0.0f);

  const ProcessEntry& started = entries.at(5000);
  EXPECT_EQ(started.name, "vim");
  EXPECT_EQ(started.exe, "/usr/bin/vim.basic");
  EXPECT_TRUE(started.cmd.empty());  // this refresh does not ask for command lines
  EXPECT_FALSE(started.user_id);
  // First reading: whole processor time against the machine's since boot.
  EXPECT_FLOAT_EQ(started.cpu_usage, usage(4, 84800 + 400 + 32280 + 1634000 + 2400 + 960, 8));

  table.refresh();  // asks for every detail: the new process's are read with the next answer
  table.read_details();
  EXPECT_EQ(table.entries().at(5000).cmd, (std::vector<std::string>{"vim", "notes.txt"}));
}

TEST(ProcessTable, ReusedPidOrNewProgramIsReadAfresh) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 4000;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();
  table.read_details();

  // pid 2400 ended and a new process took the number: no differences against the old one.
  machine.write("2400/stat", stat_line(2400, "cron", 'S', 1, 7, 395000));
  machine.write("2400/io", "rchar: 3\nwchar: 4\n");
  fs::remove(machine.proc("2400/status"));
  // pid 2345 ran exec: same start, other program.
  machine.write("2345/stat", stat_line(2345, "bash", 'S', 1234, 400, 370000));
  fs::remove(machine.proc("2345/exe"));
  fs::create_symlink("/usr/bin/bash", machine.proc("2345/exe"));
  // A kernel worker names itself after its current work: same process.
  machine.write("9/stat", stat_line(9, "kworker/0:1-mm_percpu_wq", 'I', 2, 50, 5, 0x04208060));
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_details();
  table.read_io({2400});

  const ProcessEntry& worker = table.entries().at(9);
  EXPECT_EQ(worker.name, "kworker/0:1-mm_percpu_wq");
  EXPECT_EQ(worker.user_id, "0");
  EXPECT_EQ(worker.cwd, "/");

  const ProcessEntry& reused = table.entries().at(2400);
  EXPECT_EQ(reused.name, "cron");
  EXPECT_EQ(reused.start_time, kBoot + 3950);
  EXPECT_EQ(reused.disk_usage, (ProcessIo{4, 4, 3, 3}));
  EXPECT_FALSE(reused.user_id);  // the old owner is not carried over
  EXPECT_TRUE(reused.cmd.empty());

  const ProcessEntry& execd = table.entries().at(2345);
  EXPECT_EQ(execd.name, "bash");
  EXPECT_EQ(execd.exe, "/usr/bin/bash");
  EXPECT_TRUE(execd.cmd.empty());  // the old program's arguments are gone
  EXPECT_EQ(execd.user_id, "1000");
}

TEST(ProcessTable, BrokenFilesNeverFailTheRefresh) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();

  machine.write("2/stat", "2 (kthr");                 // cut short: treated as gone
  fs::remove(machine.proc("1234/io"));
  fs::create_directory(machine.proc("1234/io"));      // opens, but read() fails
  machine.write("stat", "");                           // no machine time: usage 0
  table.refresh();

  EXPECT_EQ(table.entries().count(2), 0u);
  const ProcessEntry& p = table.entries().at(1234);
  EXPECT_EQ(p.disk_usage, (ProcessIo{7000, 0, 5000, 0, false}));  // unknown now, not idle
  EXPECT_FLOAT_EQ(p.cpu_usage, 0.0f);
  EXPECT_EQ(table.entries().size(), 6u);
}

TEST(ProcessTable, ImpossibleFiguresSaturate) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  // rss × page size past 2^64; more processor time than the machine has had:
  // held at every processor's whole (8), so it still leads.
  std::string line = stat_line(1234, "busy", 'R', 1, 20 * static_cast<std::uint64_t>(kMachineTicks), 100);
  line.replace(line.find(" 8192000 100 "), 13, " 8192000 18446744073709551615 ");
  machine.write("1234/stat", line);
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();
  const ProcessEntry& p = table.entries().at(1234);
  EXPECT_EQ(p.memory, UINT64_MAX);
  EXPECT_FLOAT_EQ(p.cpu_usage, 800.0f);
}

TEST(ProcessTable, CommandLinePastTheBoundKeepsWholeArguments) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  // Exactly at the bound: whole. Past it: the argument the cut falls in goes.
  const std::string head = "prog\0--flag\0"s;
  const std::string at_bound = head + std::string(kProcessTextLimit - head.size() - 1, 'x') + '\0';
  const struct {
    std::string text;
    std::size_t args;
  } cases[] = {{at_bound, 3},
               {at_bound + "y", 3},
               {head + std::string(kProcessTextLimit, 'x') + '\0', 2},
               {std::string(kProcessTextLimit + 10, 'z'), 0}};
  for (const auto& c : cases) {
    machine.write("1234/cmdline", c.text);
    machine.write("1234/environ", c.text);
    ProcessTable table(machine.roots(), fixed_clock(&now));
    // A read the lane did not take up within its wait (a busy machine) is asked
    // again by the next pass.
    testing::eventually([&] {
      table.refresh();
      table.read_details();
      const ProcessEntry& p = table.entries().at(1234);
      return p.cmd.size() == c.args && p.environ.size() == c.args;
    });
    const ProcessEntry& p = table.entries().at(1234);
    ASSERT_EQ(p.cmd.size(), c.args) << c.text.size();
    EXPECT_EQ(p.environ.size(), c.args) << c.text.size();
    if (c.args >= 2 && p.cmd.size() >= 2) {
      EXPECT_EQ(p.cmd[1], "--flag");
    }
  }
}

TEST(ProcessTable, BootTimeFromUptimeWhenStatHasNone) {
  MachineCopy machine("bare-container");
  machine.write("stat", "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n");
  std::uint64_t now = kBoot + 900;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();
  table.read_details();
  const ProcessEntry& sleeper = table.entries().at(7);
  EXPECT_EQ(sleeper.start_time, kBoot + 11);  // uptime 900 s, started 1100 ticks after boot
  EXPECT_EQ(sleeper.run_time, 889u);
  EXPECT_EQ(sleeper.user_id, "65534");
  EXPECT_EQ(table.entries().at(1).cmd, (std::vector<std::string>{"/bin/sh", "-c", "sleep infinity"}));
}

// The once-a-second refresh reads figures only; the texts a refresh asked
// for are read by the first answer that carries them, and then kept.
TEST(ProcessTable, DetailsWaitForAnAnswerAndAreReadOnce) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh();
  const ProcessEntry& p = table.entries().at(1);
  EXPECT_TRUE(p.cmd.empty());
  EXPECT_TRUE(p.environ.empty());
  EXPECT_FALSE(p.cwd);
  EXPECT_FALSE(p.user_id);

  table.read_details();
  const std::vector<std::string> cmd = table.entries().at(1).cmd;
  ASSERT_FALSE(cmd.empty());
  EXPECT_FALSE(table.entries().at(1).environ.empty());
  EXPECT_TRUE(table.entries().at(1).cwd);
  EXPECT_EQ(table.entries().at(1).user_id, "0");

  // Known details are not read again, by a refresh or by a later answer.
  machine.write("1/cmdline", std::string("other\0", 6));
  table.refresh();
  table.read_details();
  EXPECT_EQ(table.entries().at(1).cmd, cmd);
}

// The once-a-second refresh reads stat alone; transfers are read for the
// processes asked about, once per refresh, and give rates from the second
// reading on.
TEST(ProcessTable, TransfersAreReadForTheProcessesAskedAbout) {
  MachineCopy machine("intel-laptop");
  std::uint64_t now = kBoot + 3600;
  std::uint64_t ns = 1'000'000'000;
  ProcessTableOptions options = fixed_clock(&now);
  options.now_ns = [&ns] { return ns; };
  ProcessTable table(machine.roots(), options);
  table.refresh(ProcessRefreshKind::figures_and_exe());
  EXPECT_EQ(table.entries().at(1).disk_usage, ProcessIo{});  // not read
  EXPECT_EQ(table.list_facts(1)->read_rate, std::nullopt);

  // Seen a refresh before, never read: totals, no difference, no rate.
  ns += 500'000'000;
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_io({1, 1234});
  EXPECT_EQ(table.entries().at(1).disk_usage, (ProcessIo{123456789, 0, 987654321, 0}));
  EXPECT_EQ(table.list_facts(1)->read_rate, std::nullopt);

  // Half a second later: 1000 bytes read is 2000 per second. Asked twice in
  // one refresh, the reading is the same.
  machine.write("1/io", "rchar: 987655321\nwchar: 123456789\n");
  ns += 500'000'000;
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_io({1});
  machine.write("1/io", "rchar: 987659999\nwchar: 123456789\n");
  table.read_io({1});
  EXPECT_EQ(table.entries().at(1).disk_usage, (ProcessIo{123456789, 0, 987655321, 1000}));
  EXPECT_EQ(table.list_facts(1)->read_rate, 2000u);
  EXPECT_EQ(table.list_facts(1)->written_rate, 0u);
  EXPECT_EQ(table.list_facts(1234)->read_rate, std::nullopt);  // not asked about this time

  // Every process at once, for sorting by transfers.
  ns += 1'000'000'000;
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_io_all();
  EXPECT_EQ(table.list_facts(1)->read_rate, 4678u);
  EXPECT_EQ(table.list_facts(1234)->read_rate, 0u);
}

// The list's texts: read once per process, kept, and read again after exec.
TEST(ProcessTable, ListTextsAreReadOnceAndNameTheUser) {
  MachineCopy machine("intel-laptop");
  machine.write("../etc/passwd", "root:x:0:0:root:/root:/bin/bash\nana:x:1000:1000::/home/ana:/bin/bash\n");
  std::uint64_t now = kBoot + 3600;
  ProcessTable table(machine.roots(), fixed_clock(&now));
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_list_texts();
  EXPECT_EQ(table.list_facts(1234)->command_line, "./a b  --title=caf\xe9");
  EXPECT_EQ(table.list_facts(1234)->user, "ana");
  EXPECT_EQ(table.list_facts(1)->user, "root");
  EXPECT_EQ(table.list_facts(9)->command_line, "");  // a kernel thread
  EXPECT_EQ(table.list_facts(1234)->start_ticks, 360000u);

  machine.write("1234/cmdline", "changed\0"s);
  machine.write("2345/stat", stat_line(2345, "bash", 'S', 1234, 400, 370000));  // ran exec
  machine.write("2345/cmdline", "bash\0-l\0"s);
  machine.write("2400/stat", stat_line(2400, "cron", 'S', 1, 7, 395000));  // another process, same pid
  machine.write("2400/status", "Uid:\t4242\t4242\t4242\t4242\n");
  table.refresh(ProcessRefreshKind::figures_and_exe());
  table.read_list_texts();
  EXPECT_EQ(table.list_facts(1234)->command_line, "./a b  --title=caf\xe9");
  EXPECT_EQ(table.list_facts(2345)->command_line, "bash -l");
  EXPECT_EQ(table.list_facts(2400)->user, "4242");  // no name in passwd
  EXPECT_EQ(table.list_facts(2400)->start_ticks, 395000u);
}

TEST(ProcessTable, MissingProcRootLeavesTableEmpty) {
  ProcessTable table(MachineRoots::under("/nonexistent/orbel"));
  table.refresh();
  EXPECT_TRUE(table.entries().empty());
}

}  // namespace
}  // namespace orbel
