// Cost of one "gpu_info" answer (adapters, per-driver figures, the DRM
// client walk on Intel machines) and one "cpu_readings", on each fixture
// machine and on this one, once the first answer has found what belongs to
// the run (the adapters' list, the processor fan, names, driver libraries).
// The page asks each at most once a second.
// Usage: gpu_info_bench [ROOT...]  ("/" is this machine)
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "command_router.h"
#include "drm_usage.h"

namespace {

int process_count(const char* proc) {
  int n = 0;
  if (DIR* d = opendir(proc)) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(d);
  }
  return n;
}

template <typename F>
double micros_per_call(int rounds, F&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) roots.push_back(argv[i]);
  if (roots.empty()) {
    for (const char* machine : {"amd-desktop", "amd-sclk-sensor", "intel-laptop", "intel-xe", "hybrid-nvidia",
                                "nouveau-desktop", "no-gpu"}) {
      roots.push_back(std::string(ORBEL_FIXTURES) + "/" + machine);
    }
    roots.push_back("/");
  }
  std::printf("%-58s %9s %12s %14s %14s\n", "machine", "processes", "gpu_info us", "cpu_readings us",
              "drm walk us");
  for (const std::string& root : roots) {
    const orbel::MachineRoots machine = root == "/" ? orbel::MachineRoots{} : orbel::MachineRoots::under(root);
    const orbel::CommandRouter router(machine);
    orbel::HostCommand gpu;
    gpu.cmd = "gpu_info";
    orbel::HostCommand cpu;
    cpu.cmd = "cpu_readings";
    router.answer(gpu);  // the first answer loads the names and any driver library
    constexpr int kRounds = 2000;
    const double gpu_us = micros_per_call(kRounds, [&] { router.answer(gpu); });
    const double cpu_us = micros_per_call(kRounds, [&] { router.answer(cpu); });
    // The walk over every process's descriptors, which only Intel adapters need.
    orbel::DrmWalker walker(machine.proc);
    const double walk_us = micros_per_call(200, [&] { walker.walk(); });
    std::printf("%-58s %9d %12.1f %14.1f %14.1f\n", root.c_str(), process_count(machine.proc.c_str()), gpu_us,
                cpu_us, walk_us);
  }
}
