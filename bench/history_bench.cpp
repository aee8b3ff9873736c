// Cost of the collector's frame with nothing asked for (the window hidden:
// what the history alone needs, the leaders' walk of every process's stat
// included): the processor time of one frame, the lane's threads included,
// as a share of one core at one frame a second, at this machine's process
// count and with 2,000 and 10,000 more sleeping processes, beside the
// targets (0.5 % at rest and with 2,000 more, 1.5 % with 10,000 more); and
// the memory the ring of
// 600 samples takes, as the allocator counts it, on this machine and on one
// of 256 logical processors, 16 disks, 16 interfaces and 4 adapters with
// every leader list full (target under 2 MB), and the size of a full answer.
// Beside each case, the floor of the old walk (every process's stat opened,
// read and closed once) and what an extra process costs the frame against it
// (target 0.35 of the floor; the frame with 2,000 more at most 0.5 % of a
// core, with 10,000 more 1.5 %).
// Usage: history_bench [SAMPLES] [--devices DIR]
//   DIR: the adapter and temperature from a machine tree (e.g.
//   tests/fixtures/amd-desktop) when this machine has no adapter to read.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "collector.h"
#include "history.h"
#include "local_machine.h"
#include "sleepers.h"
#include "stat_floor.h"

using orbel::bench::read_every_stat_once;

namespace {

// The whole process: the devices are read on the lane's threads.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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

void frame(orbel::Collector& collector) {
  collector.when(0, 0, std::chrono::milliseconds(0), [](const orbel::Collector::FramePtr&) {});
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }


// Median processor microseconds of the floor.
double floor_us(int samples) {
  std::vector<double> cpu;
  for (int i = 0; i < samples; ++i) {
    const double c0 = cpu_seconds();
    volatile std::size_t bytes = read_every_stat_once();
    (void)bytes;
    cpu.push_back((cpu_seconds() - c0) * 1e6);
  }
  std::sort(cpu.begin(), cpu.end());
  return cpu[cpu.size() / 2];
}

orbel::CollectorSources sources_of(const orbel::MachineRoots& machine, const orbel::MachineRoots& devices) {
  orbel::CollectorSources s;
  s.machine = orbel::make_machine_provider(machine);
  s.machine_roots = machine;
  s.devices = devices;
  s.nvml_library = orbel::default_nvml_library(devices);
  return s;
}

Figures measure(orbel::Collector& collector, int samples) {
  std::vector<double> cpu;
  std::vector<double> wall;
  for (int i = 0; i < samples; ++i) {
    const double c0 = cpu_seconds();
    const double w0 = wall_seconds();
    frame(collector);
    cpu.push_back((cpu_seconds() - c0) * 1e6);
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

void print_row(const char* label, int processes, const Figures& f, double target_percent, const Figures* rest) {
  // One sample a second: its processor time a second is the share of a core.
  const double share = f.cpu_us_median / 1e6 * 100.0;
  std::printf("%-28s %9d %12.1f %12.1f %12.1f %12.4f %% %8s %9.2f", label, processes, f.cpu_us_median, f.cpu_us_p90,
              f.wall_us_median, share, target_percent > 0 ? (std::to_string(target_percent).substr(0, 4) + " %").c_str() : "-",
              target_percent > 0 ? share / target_percent : 0.0);
  if (rest != nullptr && rest->cpu_us_median > 0) std::printf(" %9.2f", f.cpu_us_median / rest->cpu_us_median);
  std::printf("\n");
}

// A second of a big machine: every device slot and leader list full.
orbel::HistorySample big_sample(std::uint64_t seq) {
  orbel::HistorySample s;
  s.seq = seq;
  s.time = 1765000000000 + seq * 1000;
  s.per_cpu.assign(256, 123);
  s.disk_count = orbel::HistorySample::kDisks + 1;
  s.interface_count = orbel::HistorySample::kInterfaces + 1;
  s.gpu_count = orbel::HistorySample::kGpus;
  std::uint32_t id = 1;
  for (std::size_t i = 0; i < orbel::HistorySample::kDisks; ++i) s.disks[i] = {id++, 123456.0f, 654321.0f, 345};
  s.disks[orbel::HistorySample::kDisks] = {0, 1.0f, 2.0f, 3};
  for (std::size_t i = 0; i < orbel::HistorySample::kInterfaces; ++i) s.interfaces[i] = {id++, 98765.0f, 4321.0f};
  for (std::size_t i = 0; i < orbel::HistorySample::kGpus; ++i) {
    s.gpus[i].id = id++;
    s.gpus[i].usage = 42.0f;
    s.gpus[i].memory_used = 1234567890;
    s.gpus[i].has_engines = true;
    s.gpus[i].engines = {500, 100, 0, 250, 0};
  }
  for (std::uint32_t i = 1; i < id; ++i) s.names.emplace_back(i, i <= 16 ? "nvme" + std::to_string(i) + "n1" : "enp" + std::to_string(i) + "s0");
  s.leader_count = {5, 5, 5, 5};
  for (auto& kind : s.leaders) {
    for (auto& l : kind) l = {123456, 12.5f, 987654, {'c', 'c', '1', 'p', 'l', 'u', 's'}};
  }
  return s;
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
  std::printf("collector, nothing asked for, %d frames per case (figures on a shared machine are noisy)\n", samples);
  std::printf("%-28s %9s %12s %12s %12s %14s %8s %9s %9s\n", "case", "processes", "cpu us/med", "cpu us/p90",
              "wall us/med", "core at 1/s", "target", "/target", "/rest");
  Figures rest;
  int rest_processes = 0;
  struct Against {
    int extra;
    int processes;
    double frame_us;
    double floor_us;
  };
  std::vector<Against> against;
  {
    orbel::Collector collector(sources_of(machine, devices));
    frame(collector);  // the first walk of the hwmon folders and the adapters
    rest = measure(collector, samples);
    rest_processes = process_count();
    print_row("this machine, at rest", rest_processes, rest, 0.5, nullptr);
    against.push_back({0, rest_processes, rest.cpu_us_median, floor_us(samples)});
  }
  for (const int extra : {2000, 10000}) {
    const orbel::bench::Sleepers sleepers(extra);
    orbel::Collector collector(sources_of(machine, devices));
    // The sampler's first sight of each process (its stat) and its first
    // sweep (ten frames, each opening a tenth of the kept descriptors) are
    // not what a second costs.
    for (int i = 0; i < 11; ++i) frame(collector);
    const std::string label = "+" + std::to_string(extra) + " sleeping processes";
    const Figures f = measure(collector, samples);
    const int processes = process_count();
    print_row(label.c_str(), processes, f, extra == 2000 ? 0.5 : 1.5, &rest);
    against.push_back({extra, processes, f.cpu_us_median, floor_us(samples)});
  }
  // What one more process costs the frame (the slope from this machine at
  // rest), against what reading its stat once costs.
  std::printf("\nagainst the floor (every stat opened, read and closed once), processor us:\n"
              "%8s %9s %12s %12s %14s %14s %10s\n", "extra", "processes", "frame", "floor", "frame/process",
              "floor/process", "ratio");
  for (const Against& a : against) {
    const double per_floor = a.floor_us / a.processes;
    if (a.extra == 0) {
      std::printf("%8d %9d %12.1f %12.1f %14s %14.3f %10s\n", a.extra, a.processes, a.frame_us, a.floor_us, "-",
                  per_floor, "-");
      continue;
    }
    const double per_frame = (a.frame_us - rest.cpu_us_median) / (a.processes - rest_processes);
    std::printf("%8d %9d %12.1f %12.1f %14.3f %14.3f %9.2fx\n", a.extra, a.processes, a.frame_us, a.floor_us,
                per_frame, per_floor, per_frame / per_floor);
  }

  // The ring full: ten minutes of this machine, and of a big one, as the
  // allocator counts what the ring holds (a copy of it, made and measured).
  orbel::Collector collector(sources_of(machine, devices));
  for (int i = 0; i < 601; ++i) frame(collector);
  std::size_t cpus = 0;
  const std::size_t before = heap_in_use();
  std::size_t held = 0;
  {
    const orbel::HistoryRing ring = collector.ring();
    held = heap_in_use() - before;
    ring.visit_after(std::nullopt, [&cpus](const orbel::HistorySample& s) { cpus = s.per_cpu.size(); });
    std::printf("\nring of %zu samples, %zu logical processors: %zu bytes on the heap (%.1f KB)\n", ring.size(), cpus,
                held, static_cast<double>(held) / 1024.0);
  }
  const std::size_t big_before = heap_in_use();
  {
    orbel::HistoryRing big;
    for (std::uint64_t seq = 1; seq <= orbel::HistoryRing::kCapacity; ++seq) big.push(big_sample(seq));
    const std::size_t big_held = heap_in_use() - big_before;
    std::printf("ring of %zu samples, 256 logical processors, 16 disks, 16 interfaces, 4 adapters, 20 leaders:\n"
                "  %zu bytes on the heap (%.1f KB), %.2f of the 2 MB target\n",
                big.size(), big_held, static_cast<double>(big_held) / 1024.0,
                static_cast<double>(big_held) / (2.0 * 1024 * 1024));
    const std::string full = orbel::history_json(big, std::nullopt);
    const std::string one = orbel::history_json(big, orbel::HistoryRing::kCapacity - 1);
    std::printf("  a full answer of it: %zu bytes of JSON (%.1f KB a sample); one sample (the beat's ask): %zu bytes\n",
                full.size(), static_cast<double>(full.size()) / 1024.0 / static_cast<double>(big.size()), one.size());
  }
  const std::string answer = collector.history(std::nullopt);
  std::printf("a full answer of this machine: %zu bytes of JSON\n", answer.size());
  return 0;
}
