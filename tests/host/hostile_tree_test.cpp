// Machine trees with one file replaced by something a reader must refuse: a
// FIFO (an open or read would wait forever), a link to /dev/zero (endless
// text), a folder, a symbolic link loop. Every command must still end with an
// answer, in bounded memory. A hang shows as a run stopped by its alarm (and
// the test's CTest time limit behind it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_router.h"
#include "system_info_service.h"
#include "../support/orbel_info_run.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

// orbel-info COMMAND --root TREE with 1 GiB of address space and 60 s to answer.
testing::OrbelInfoRun run_limited(const std::string& command, const fs::path& tree) {
  return testing::run_orbel_info_with({command, "--root", tree.string()}, {.address_space = std::size_t{1} << 30, .seconds = 60});
}

// The program's own commands and the plug-in's, from their tables.
std::vector<std::string> every_command() {
  std::vector<std::string> commands;
  for (const std::string_view name : CommandRouter::command_names()) commands.emplace_back(name);
  for (const std::string_view name : SystemInfoService::command_names()) commands.emplace_back(name);
  return commands;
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
    {"intel-laptop", "etc/passwd"},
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
    for (const testing::Hostile kind : testing::kHostileKinds) {
      const testing::TempTree tree(target.machine);
      tree.put(kind, target.path);
      for (const std::string& command : commands) {
        const testing::OrbelInfoRun run = run_limited(command, tree.root());
        const std::string what = std::string(target.machine) + " " + target.path + " as a " + testing::name_of(kind) + ": " + command;
        EXPECT_EQ(run.signal, 0) << what;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << what << " exit " << run.status;
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << what << " printed " << run.out.substr(0, 200);
      }
    }
  }
}

}  // namespace
}  // namespace orbel
