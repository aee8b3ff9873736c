// orbel-info metrics as a person or a service runs it: the golden text of a
// fixture machine in both formats, refused arguments, and the textfile
// replaced whole, a stop leaving the last whole file and no temporary.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/orbel_info_run.h"
#include "../support/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using orbel::testing::run_orbel_info_with;
using orbel::testing::TempTree;

const std::string kMachine = std::string(ORBEL_FIXTURES) + "/metrics-machine";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The fixture's figures, golden in both forms: a change to either is a
// change every scraper of the machine sees.
TEST(MetricsCommand, FixtureMachineGivesItsGoldenText) {
  const auto out = run_orbel_info_with({"metrics", "--root", kMachine, "--top", "5"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, read_text(std::string(ORBEL_FIXTURES) + "/metrics-machine.openmetrics"));

  const TempTree folder;
  const auto written = run_orbel_info_with(
      {"metrics", "--root", kMachine, "--top", "5", "--textfile", (folder / "orbel.prom").string()});
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "") << "the textfile mode prints nothing";
  EXPECT_EQ(read_text(folder / "orbel.prom"), read_text(std::string(ORBEL_FIXTURES) + "/metrics-machine.prom"));
  EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"orbel.prom"});
  struct stat st {};
  ASSERT_EQ(::stat((folder / "orbel.prom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "node_exporter runs as a user of its own";
}

// A file a reader must refuse (a FIFO, a link to /dev/zero, a folder, a
// link loop) in place of each one the metrics read: still a whole text, in
// bounded memory and time, the figure behind it left out.
TEST(MetricsCommand, HostileTreesStillGiveAWholeText) {
  const char* const kPaths[] = {
      "proc/stat", "proc/meminfo", "proc/diskstats", "proc/loadavg", "proc/42/stat", "proc/42",
      "sys/block/sda", "sys/block/dm-0/slaves", "sys/class/net/eth0/statistics/rx_bytes",
      "sys/class/hwmon/hwmon2/fan1_input", "sys/class/hwmon/hwmon2/temp1_label",
      "sys/class/power_supply/BAT1/uevent", "sys/bus/pci/devices/0000:03:00.0/gpu_busy_percent",
      "sys/class/hwmon/hwmon3/power1_average",
  };
  for (const char* path : kPaths) {
    for (const orbel::testing::Hostile kind : orbel::testing::kHostileKinds) {
      const TempTree tree("metrics-machine");
      tree.put(kind, path);
      const auto run = run_orbel_info_with({"metrics", "--top", "3", "--root", tree.root().string()},
                                           {.address_space = std::size_t{1} << 30, .seconds = 60});
      const std::string what = std::string(path) + " as a " + orbel::testing::name_of(kind);
      EXPECT_EQ(run.signal, 0) << what;
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_TRUE(run.out.ends_with("\n# EOF\n")) << what << " printed " << run.out.substr(0, 200);
    }
  }
}

TEST(MetricsCommand, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  const TempTree folder;
  fs::create_directory(folder / "taken.prom");
  const std::string good = (folder / "orbel.prom").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"a folder no one may write in", {"--textfile", "/sys/orbel.prom"}, "cannot write in --textfile's folder '/sys'"},
      {"a folder that is not there", {"--textfile", (folder / "none/orbel.prom").string()}, "No such file"},
      {"a file that is a folder", {"--textfile", (folder / "taken.prom").string()}, "is a folder"},
      {"a name without .prom", {"--textfile", (folder / "orbel.txt").string()}, "ending in .prom"},
      {"only the extension", {"--textfile", (folder / ".prom").string()}, "ending in .prom"},
      {"an empty name", {"--textfile", ""}, "--textfile needs a file name"},
      {"--every without --textfile", {"--every", "1"}, "--every only with --textfile"},
      {"--top 0", {"--top", "0"}, "--top needs a whole number"},
      {"--top below 0", {"--top", "-3"}, "--top needs a whole number"},
      {"--top in words", {"--top", "five", "--textfile", good}, "--top needs a whole number"},
      {"--top past the bound", {"--top", "100001"}, "--top needs a whole number"},
      {"--top with nothing after it", {"--top"}, "--top needs a whole number"},
      {"arguments for a command that takes none", {"--args", "{}"}, "metrics takes no --args"},
      {"a bad --every", {"--textfile", good, "--every", "0"}, "--every needs a number"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"metrics"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_orbel_info_with(args, {.with_errors = true});
    EXPECT_EQ(run.status, 2) << c.what << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << ": " << run.out;
    EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"taken.prom"}) << c.what;
  }
  // The options of metrics are not another command's.
  for (const char* option : {"--top", "--textfile"}) {
    const auto run = run_orbel_info_with({"cpu_info", option, "3"}, {.with_errors = true});
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_NE(run.out.find("go with metrics"), std::string::npos) << run.out;
  }
  const auto units = run_orbel_info_with({"cpu_info", "--units"}, {.with_errors = true});
  EXPECT_EQ(units.status, 2);
  EXPECT_NE(units.out.find("go with metrics"), std::string::npos) << units.out;
}

// Standard output that takes nothing (a full disk, a closed pipe): the run fails,
// and says why, rather than exit 0 with nothing written.
TEST(MetricsCommand, AFailedWriteToStandardOutputIsAnError) {
  const std::string command = std::string("'") + ORBEL_INFO_BIN + "' metrics --root '" + kMachine +
                              "' >/dev/full 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(MetricsCommand, AFolderWithoutWriteRightsIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in any folder; /sys stands in above";
  const TempTree folder;
  fs::permissions(folder.root(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto run = run_orbel_info_with({"metrics", "--textfile", (folder / "orbel.prom").string()},
                                       {.with_errors = true});
  fs::permissions(folder.root(), fs::perms::owner_all);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("cannot write in"), std::string::npos) << run.out;
  EXPECT_TRUE(names_in(folder.root()).empty());
}

// Every write replaces the file with a whole one, the shares measured over
// the interval; the count ends it with the file in place and nothing else.
TEST(MetricsCommand, EveryRewritesTheFileWhole) {
  const TempTree folder;
  const fs::path file = folder / "orbel.prom";
  const auto run = run_orbel_info_with({"metrics", "--textfile", file.string(), "--every", "0.05", "--count", "3"},
                                       {.with_errors = true, .seconds = 30});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"orbel.prom"});
  const std::string text = read_text(file);
  EXPECT_NE(text.find("\norbel_cpu_busy_ratio{cpu=\"0\"} "), std::string::npos) << text;
  EXPECT_EQ(text.find("# EOF"), std::string::npos) << "the textfile collector's format has no end line";
  EXPECT_EQ(text.back(), '\n');
}

TEST(MetricsCommand, SigtermLeavesTheLastWholeFileAndNoTemporary) {
  for (const int stop : {SIGTERM, SIGINT}) {
    const TempTree folder;
    const fs::path file = folder / "orbel.prom";
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(ORBEL_INFO_BIN, ORBEL_INFO_BIN, "metrics", "--top", "3", "--textfile", file.c_str(), "--every", "0.02",
              nullptr);
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Bounded: ten seconds for the first file, then a few rewrites more.
    for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, stop);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "raw status " << raw;
    EXPECT_EQ(names_in(folder.root()), std::vector<std::string>{"orbel.prom"}) << strsignal(stop);
    const std::string text = read_text(file);
    EXPECT_NE(text.find("# TYPE orbel_processes gauge\norbel_processes "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
  }
}

}  // namespace
