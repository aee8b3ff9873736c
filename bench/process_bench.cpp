// Cost of a process refresh per process, against `ps` reading the same
// processes, with 100, 1000 and 5000 extra sleeping processes.
// Usage: process_bench [--benchmark_* flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "process_table.h"
#include "sleepers.h"

extern char** environ;

namespace {

void run_ps() {
  static char* const argv[] = {const_cast<char*>("ps"), const_cast<char*>("-e"), const_cast<char*>("-o"),
                               const_cast<char*>("pid,ppid,stat,rss,vsz,etimes,args"), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ) == 0) ::waitpid(pid, nullptr, 0);
  ::posix_spawn_file_actions_destroy(&actions);
}

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Wall and processor seconds per iteration of each run, by name, for the
// summary. ps's processor time is its own (children's), counted separately.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  std::map<std::string, double> cpu_seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        const auto n = static_cast<double>(run.iterations);
        seconds[run.run_name.function_name] = run.real_accumulated_time / n;
        if (!cpu_seconds.count(run.run_name.function_name)) {
          cpu_seconds[run.run_name.function_name] = run.cpu_accumulated_time / n;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// "name/extra", the run's name.
std::string key(const std::string& name, int extra) {
  std::string out = name;
  out += '/';
  out += std::to_string(extra);
  return out;
}

std::size_t count_processes() {
  orbel::ProcessTable table{orbel::MachineRoots{}};
  table.refresh(orbel::ProcessRefreshKind::figures_and_exe());
  return table.entries().size();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  struct Row {
    int extra;
    std::size_t processes;
  };
  std::vector<Row> rows;

  for (const int extra : {100, 1000, 5000}) {
    orbel::bench::Sleepers sleepers(extra);
    const std::size_t processes = count_processes();
    rows.push_back({extra, processes});
    const auto per_process = benchmark::Counter(static_cast<double>(processes),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);

    benchmark::RegisterBenchmark(key("refresh_processes", extra).c_str(), [=](benchmark::State& state) {
      orbel::ProcessTable table{orbel::MachineRoots{}};
      table.refresh();
      for (auto _ : state) table.refresh(orbel::ProcessRefreshKind::figures_and_exe());
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::RegisterBenchmark(key("first_full_refresh", extra).c_str(), [=](benchmark::State& state) {
      for (auto _ : state) {
        orbel::ProcessTable table{orbel::MachineRoots{}};
        table.refresh();
        benchmark::DoNotOptimize(table.entries().size());
      }
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::RegisterBenchmark(key("ps", extra).c_str(), [=, &recorder](benchmark::State& state) {
      const double cpu_before = children_cpu_seconds();
      for (auto _ : state) run_ps();
      recorder.cpu_seconds[key("ps", extra)] =
          (children_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::ClearRegisteredBenchmarks();
  }

  // One line per run: each case's time per process, and the ratios to ps.
  auto print_per_process = [&](std::map<std::string, double>& seconds) {
    for (const Row& row : rows) {
      const double n = static_cast<double>(row.processes);
      const double refresh = seconds[key("refresh_processes", row.extra)] * 1e6 / n;
      const double full = seconds[key("first_full_refresh", row.extra)] * 1e6 / n;
      const double ps = seconds[key("ps", row.extra)] * 1e6 / n;
      std::printf("%8d %9zu %14.2f %14.2f %14.2f %8.3f %8.3f\n", row.extra, row.processes, refresh, full, ps,
                  refresh / ps, full / ps);
    }
  };
  std::printf("\nwall time per process (us):\n%8s %9s %14s %14s %14s %8s %8s\n", "extra", "processes",
              "refresh", "full", "ps", "ratio", "full/ps");
  print_per_process(recorder.seconds);
  std::printf("processor time per process (us):\n");
  print_per_process(recorder.cpu_seconds);
  // ps pays its own start once per call; the slope between the largest and
  // smallest run is the cost of one more process.
  if (rows.size() >= 2) {
    const Row& lo = rows.front();
    const Row& hi = rows.back();
    const double dn = static_cast<double>(hi.processes) - static_cast<double>(lo.processes);
    auto slope = [&](const std::string& name) {
      return (recorder.seconds[key(name, hi.extra)] - recorder.seconds[key(name, lo.extra)]) * 1e6 / dn;
    };
    const double r = slope("refresh_processes"), f = slope("first_full_refresh"), p = slope("ps");
    std::printf("marginal us per extra process: refresh %.2f, full %.2f, ps %.2f; ratio %.3f, full/ps %.3f\n",
                r, f, p, r / p, f / p);
  }
  benchmark::Shutdown();
  return 0;
}
