// Time of one get_cpu_temperature (list, refresh, pick): the page asks it
// every fifth second, and it runs on the host's worker thread.
// Usage: cpu_temperature_bench [ROOT...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu_temperature.h"
#include "sensors.h"

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) roots.push_back(argv[i]);
  if (roots.empty()) roots = {"/", ORBEL_FIXTURES "/intel-laptop", ORBEL_FIXTURES "/amd-desktop"};

  for (const std::string& root : roots) {
    const orbel::MachineRoots machine = orbel::MachineRoots::under(root);
    const std::size_t sensors = orbel::read_temperature_sensors(machine.sys).size();
    constexpr int kRounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) orbel::read_cpu_temperature(machine);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::printf("%-60s %3zu sensors  %8.1f us per call\n", root.c_str(), sensors, took.count() / kRounds);
  }
}
