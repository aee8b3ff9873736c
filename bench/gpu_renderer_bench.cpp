// How long "get_gpu_renderer" takes: the EGL query cold (driver load) and warm,
// the PCI fallback with the machine's full pci.ids, and the cached answer.
// Run it under the display in question and without one. Under Xvfb pass
// -noreset (xvfb-run -a -s "-noreset"): otherwise the server resets whenever
// its last client leaves, and each of Mesa's X connections waits ~100 ms for it.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "egl_renderer.h"
#include "gpu_renderer.h"
#include "pci_display.h"

namespace {

double cpu_millis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time; the process's CPU time (all threads) beside it, since on a busy
// machine the wall time is mostly waiting for a core.
template <typename F>
double millis(F&& work, double* cpu = nullptr) {
  const double cpu_start = cpu_millis();
  const auto start = std::chrono::steady_clock::now();
  work();
  if (cpu) *cpu = cpu_millis() - cpu_start;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* shown(const std::optional<std::string>& text) { return text ? text->c_str() : "(none)"; }

}  // namespace

int main() {
  std::optional<std::string> renderer;
  double cpu = 0;
  const double cold = millis([&] { renderer = orbel::query_egl_renderer(); }, &cpu);
  std::printf("egl query, first call:   %8.2f ms (cpu %.2f ms)  %s\n", cold, cpu, shown(renderer));
  const double warm = millis([&] { renderer = orbel::query_egl_renderer(); }, &cpu);
  std::printf("egl query, second call:  %8.2f ms (cpu %.2f ms)  %s\n", warm, cpu, shown(renderer));

  const orbel::MachineRoots live;
  const std::string sys = std::string(ORBEL_FIXTURES) + "/intel-laptop/sys";
  constexpr int kRounds = 20;
  const double pci = millis([&] {
    for (int i = 0; i < kRounds; ++i) renderer = orbel::read_pci_display_name(sys, orbel::default_pci_ids_files(live));
  });
  std::printf("pci name (full pci.ids): %8.2f ms  %s\n", pci / kRounds, shown(renderer));

  const double first = millis([&] { renderer = orbel::machine_gpu_renderer(); });
  std::printf("machine_gpu_renderer:    %8.2f ms  %s\n", first, shown(renderer));
  const double cached = millis([&] { renderer = orbel::machine_gpu_renderer(); });
  std::printf("  cached:                %8.4f ms\n", cached);
  std::printf("software renderer: %s\n", renderer && orbel::is_software_renderer(*renderer) ? "yes" : "no");
  return 0;
}
