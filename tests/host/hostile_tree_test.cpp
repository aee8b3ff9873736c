// Machine trees with one file replaced by something a reader must refuse: a
// FIFO (an open or read would wait forever), a link to /dev/zero (endless
// text), a folder, a symbolic link loop. Every command must still end with an
// answer, in bounded memory. A hang shows as a run stopped by its alarm (and
// the test's CTest time limit behind it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_router.h"
#include "system_info_service.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

struct LimitedRun {
  int status = -1;  // exit status; -1 when a signal ended it
  int signal = 0;
  std::string out;
};

// orbel-info COMMAND --root TREE with 1 GiB of address space and 60 s to answer.
LimitedRun run_limited(const std::string& command, const fs::path& tree) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(60);  // kept across exec: a hang ends with SIGALRM
    ::execl(ORBEL_INFO_BIN, ORBEL_INFO_BIN, command.c_str(), "--root", tree.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  LimitedRun run;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  return run;
}

// The program's own commands and the plug-in's, from their tables.
std::vector<std::string> every_command() {
  std::vector<std::string> commands;
  for (const std::string_view name : CommandRouter::command_names()) commands.emplace_back(name);
  for (const std::string_view name : SystemInfoService::command_names()) commands.emplace_back(name);
  return commands;
}

enum class Kind { Fifo, DevZero, Folder, LinkLoop };
constexpr Kind kKinds[] = {Kind::Fifo, Kind::DevZero, Kind::Folder, Kind::LinkLoop};
const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Fifo: return "FIFO";
    case Kind::DevZero: return "/dev/zero link";
    case Kind::Folder: return "folder";
    case Kind::LinkLoop: return "link loop";
  }
  return "?";
}

void put_in_place(Kind kind, const fs::path& path) {
  fs::remove_all(path);
  switch (kind) {
    case Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; break;
    case Kind::DevZero: fs::create_symlink("/dev/zero", path); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::LinkLoop:
      fs::create_symlink(path.filename().string() + ".loop", path);
      fs::create_symlink(path.filename(), path.string() + ".loop");
      break;
  }
}

// A fixture tree's file (or folder) and the machine it is in.
struct Target {
  const char* machine;
  const char* path;
};

const Target kTargets[] = {
    {"intel-laptop", "proc/1234/stat"},
    {"intel-laptop", "proc/1234/cmdline"},
    {"intel-laptop", "proc/1234/environ"},
    {"intel-laptop", "proc/1234/io"},
    {"intel-laptop", "proc/1234/status"},
    {"intel-laptop", "proc/1234"},
    {"intel-laptop", "proc/meminfo"},
    {"intel-laptop", "proc/cpuinfo"},
    {"intel-laptop", "proc/stat"},
    {"intel-laptop", "proc/uptime"},
    {"intel-laptop", "proc/self/mountinfo"},
    {"intel-laptop", "proc/sys/kernel/hostname"},
    {"intel-laptop", "proc/sys/kernel/osrelease"},
    {"intel-laptop", "etc/os-release"},
    {"intel-laptop", "sys/devices/platform/coretemp.0/hwmon/hwmon3/temp3_input"},
    {"intel-laptop", "sys/devices/platform/coretemp.0/hwmon/hwmon3/name"},
    {"intel-laptop", "sys/class/hwmon"},
    {"intel-laptop", "sys/class/net/wlp0s20f3/operstate"},
    {"intel-laptop", "sys/class/net"},
    {"intel-laptop", "sys/class/power_supply/BAT0/uevent"},
    {"intel-laptop", "sys/class/power_supply"},
    {"intel-laptop", "sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq"},
    {"intel-laptop", "sys/bus/pci/devices/0000:00:02.0/class"},
    {"intel-laptop", "sys/bus/pci/devices"},
    {"intel-laptop", "usr/share/hwdata/pci.ids"},
    {"intel-laptop", "dev/disk/by-label"},
    {"intel-laptop", "volume-sizes"},
    {"acpi-only", "sys/class/thermal/thermal_zone0/trip_point_0_type"},
    {"acpi-only", "sys/class/thermal/thermal_zone0/temp"},
};

TEST(HostileTrees, EveryCommandAnswersInBoundedMemory) {
  const std::vector<std::string> commands = every_command();
  for (const Target& target : kTargets) {
    for (const Kind kind : kKinds) {
      const testing::TempTree tree(target.machine);
      put_in_place(kind, tree / target.path);
      for (const std::string& command : commands) {
        const LimitedRun run = run_limited(command, tree.root());
        const std::string what = std::string(target.machine) + " " + target.path + " as a " + name_of(kind) + ": " + command;
        EXPECT_EQ(run.signal, 0) << what;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << what << " exit " << run.status;
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << what << " printed " << run.out.substr(0, 200);
      }
    }
  }
}

}  // namespace
}  // namespace orbel
