// Cost of the history's sampler: the processor time of one sample (what its
// thread spends each second), as a share of one core at one sample a second,
// at this machine's process count and with 10,000 more sleeping processes;
// and the memory the ring of 600 samples takes on this machine and on one of
// 256 logical processors.
// Usage: history_bench [SAMPLES] [--devices DIR]
//   DIR: the adapter and temperature from a machine tree (e.g.
//   tests/fixtures/amd-desktop) when this machine has no adapter to read.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "history.h"
#include "local_machine.h"
#include "sleepers.h"

namespace {

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
  double cpu_us_median = 0;
  double cpu_us_p90 = 0;
  double wall_us_median = 0;
};

Figures measure(orbel::HistorySampler& sampler, int samples) {
  std::vector<double> cpu;
  std::vector<double> wall;
  for (int i = 0; i < samples; ++i) {
    const double c0 = thread_seconds();
    const double w0 = wall_seconds();
    sampler.sample();
    cpu.push_back((thread_seconds() - c0) * 1e6);
    wall.push_back((wall_seconds() - w0) * 1e6);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[cpu.size() / 2], cpu[cpu.size() * 9 / 10], wall[wall.size() / 2]};
}

int process_count() {
  int count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') ++count;
  }
  return count;
}

void print_row(const char* label, int processes, const Figures& f) {
  // One sample a second: its processor time a second is the share of a core.
  std::printf("%-28s %9d %12.1f %12.1f %12.1f %14.4f %%\n", label, processes, f.cpu_us_median, f.cpu_us_p90,
              f.wall_us_median, f.cpu_us_median / 1e6 * 100.0);
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 200;
  orbel::MachineRoots devices;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--devices" && i + 1 < argc) {
      devices = orbel::MachineRoots::under(argv[++i]);
    } else {
      samples = std::max(10, std::atoi(argv[i]));
    }
  }
  const orbel::MachineRoots machine;
  const orbel::HistorySources sources{machine, devices, orbel::default_nvml_library(devices)};

  std::printf("history sampler, %d samples per case (noisy machine figures are noisy)\n", samples);
  std::printf("%-28s %9s %12s %12s %12s %16s\n", "case", "processes", "cpu us/med", "cpu us/p90", "wall us/med",
              "core at 1/s");
  {
    orbel::HistorySampler sampler(sources);
    sampler.sample();  // the first walk of the hwmon folders and the adapters
    print_row("this machine", process_count(), measure(sampler, samples));
  }
  {
    const orbel::bench::Sleepers sleepers(10000);
    orbel::HistorySampler sampler(sources);
    sampler.sample();
    print_row("+10,000 sleeping processes", process_count(), measure(sampler, samples));
  }

  // The ring full: ten minutes of this machine, and of a big one.
  orbel::HistorySampler sampler(sources);
  for (int i = 0; i < 601; ++i) sampler.sample();
  const orbel::HistoryRing ring = sampler.ring();
  std::size_t cpus = 0;
  ring.visit_after(std::nullopt, [&cpus](const orbel::HistorySample& s) { cpus = s.per_cpu.size(); });
  std::printf("\nring of %zu samples, %zu logical processors: %zu bytes (%.1f KB)\n", ring.size(), cpus,
              ring.memory_bytes(), static_cast<double>(ring.memory_bytes()) / 1024.0);
  orbel::HistoryRing big;
  for (std::uint64_t seq = 1; seq <= orbel::HistoryRing::kCapacity; ++seq) {
    orbel::HistorySample s;
    s.seq = seq;
    s.per_cpu.assign(256, 0);
    big.push(std::move(s));
  }
  std::printf("ring of %zu samples, 256 logical processors: %zu bytes (%.1f KB); target 1 MB\n", big.size(),
              big.memory_bytes(), static_cast<double>(big.memory_bytes()) / 1024.0);
  const std::string answer = sampler.answer(std::nullopt);
  std::printf("a full answer of this machine: %zu bytes of JSON\n", answer.size());
  return 0;
}
