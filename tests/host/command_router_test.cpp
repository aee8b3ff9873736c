// The program's own commands as the router and orbel-info answer them.
#include "command_router.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/orbel_info_run.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = ORBEL_FIXTURES;

HostCommand named(std::string name) {
  HostCommand c;
  c.cmd = std::move(name);
  return c;
}

TEST(GpuRendererCommand, RouterAnswersStringOrNull) {
  EXPECT_TRUE(CommandRouter::is_own_command("get_gpu_renderer"));
  EXPECT_FALSE(CommandRouter::is_own_command("Get_gpu_renderer"));

  const CommandRouter intel_router(MachineRoots::under(kFixtures / "intel-laptop"));
  const CommandAnswer intel = intel_router.answer(named("get_gpu_renderer"));
  EXPECT_TRUE(intel.ok);
  EXPECT_EQ(intel.json, "\"Intel Corporation UHD Graphics 620\"");

  const CommandAnswer none =
      CommandRouter(MachineRoots::under(kFixtures / "bare-container")).answer(named("get_gpu_renderer"));
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.json, "null");

  const CommandAnswer wrong = intel_router.answer(named("get_gpu_renderer "));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json, "\"command get_gpu_renderer  not found\"");
}

TEST(GpuRendererCommand, OrbelInfoPrintsTheAnswer) {
  struct Case {
    const char* machine;
    const char* out;
  };
  // amd-desktop carries no pci.ids of its own: the ids stand in for the names.
  for (const Case& c : {Case{"intel-laptop", "\"Intel Corporation UHD Graphics 620\"\n"},
                        Case{"amd-desktop", "\"Device 1002:73bf\"\n"}, Case{"bare-container", "null\n"}}) {
    const auto run = testing::run_orbel_info("get_gpu_renderer", c.machine);
    EXPECT_EQ(run.out, c.out) << c.machine;
    EXPECT_EQ(run.status, 0) << c.machine;
  }
}

TEST(GpuRendererCommand, OrbelInfoOnThisMachineAnswersAStringOrNull) {
  const auto run = testing::run_orbel_info("get_gpu_renderer");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == "null\n" || (run.out.size() > 3 && run.out.front() == '"' && run.out.ends_with("\"\n")))
      << run.out;
}

// The real command-line program, as a user or the end-to-end tests see it.
TEST(OrbelInfoCpuTemperature, PrintsPackageTemperature) {
  const auto run = testing::run_orbel_info("get_cpu_temperature", "intel-laptop");
  EXPECT_EQ(run.out, "45.5\n");
  EXPECT_EQ(run.status, 0);
}

TEST(OrbelInfoCpuTemperature, PrintsErrorTextWithoutSensors) {
  for (const char* machine : {"no-sensors", "acpi-only"}) {
    const auto run = testing::run_orbel_info("get_cpu_temperature", machine);
    EXPECT_EQ(run.out, "\"No se pudo encontrar la temperatura de la CPU\"\n") << machine;
    EXPECT_EQ(run.status, 1) << machine;
  }
}

}  // namespace
}  // namespace orbel
