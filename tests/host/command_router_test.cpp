// The program's own commands as the router and orbel-info answer them.
#include "command_router.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../support/orbel_info_run.h"
#include "gpu_renderer.h"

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

// The desktop program settles the renderer from GTK's open display. The page's
// command and the software-rendering decision must then answer that string for
// the whole run, whoever asks first or later. Each case runs in a fresh process
// (threadsafe death-test style): the renderer is settled once per process.
TEST(SettleMachineGpuRenderer, TheDisplaysAnswerHoldsForTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string gpu = "Mesa Intel(R) Arc(tm) A770 Graphics (DG2)";
        const bool settled = settle_machine_gpu_renderer(gpu) == gpu;
        const bool kept = settle_machine_gpu_renderer(std::string("llvmpipe")) == gpu && machine_gpu_renderer() == gpu;
        const CommandAnswer answer = CommandRouter(MachineRoots{}).answer(named("get_gpu_renderer"));
        std::exit(settled && kept && answer.json == "\"" + gpu + "\"" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SettleMachineGpuRenderer, WithoutTheDisplaysAnswerTheMachineIsAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::optional<std::string> own = read_gpu_renderer(MachineRoots{});
        std::exit(settle_machine_gpu_renderer(std::nullopt) == own && machine_gpu_renderer() == own ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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
