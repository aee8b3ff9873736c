// Cost of a process refresh per process, against its floor (every stat read
// once) and `ps` reading the same processes, the collector's whole frame
// beside them, with this machine's processes and 2,000 and 10,000 extra
// sleeping ones; the once-a-second refresh as it was (stat and io of every
// process) and as it is (stat alone, io of the three rows answered); and at
// 10,000 the "process_list" answer's time and size. The benchmark starts
// itself again with a 4 KiB argument, so every sleeper (a fork of it) has a
// long command line.
// Usage: process_bench [--benchmark_* flags]
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "collector.h"
#include "linux_machine.h"
#include "process_table.h"
#include "system_info_service.h"
#include "command_args_json.h"
#include "sleepers.h"
#include "stat_floor.h"

extern char** environ;

using orbel::bench::read_every_stat_once;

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

// Processor time of this process (its sleepers do nothing): on a busy
// machine a steadier figure than wall time.
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The refresh of every second before transfers were left to the answers.
orbel::ProcessRefreshKind stat_and_io() {
  orbel::ProcessRefreshKind kind = orbel::ProcessRefreshKind::figures_and_exe();
  kind.disk_usage = true;
  return kind;
}

constexpr const char* kLongArgument = "--orbel-bench-long-argument=";

// Started again with a long argument, unless it already was; that argument is
// taken out before the benchmark reads its flags.
void with_long_command_line(int& argc, char**& argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).starts_with(kLongArgument)) {
      for (int j = i; j + 1 <= argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return;
    }
  }
  static std::string padding = std::string(kLongArgument) + std::string(4096, 'x');
  std::vector<char*> again(argv, argv + argc);
  again.push_back(padding.data());
  again.push_back(nullptr);
  ::execv("/proc/self/exe", again.data());
  std::perror("execv");  // on failure: run with short command lines
}


std::size_t count_processes() {
  orbel::ProcessTable table{orbel::MachineRoots{}};
  table.refresh(orbel::ProcessRefreshKind::figures_and_exe());
  return table.entries().size();
}

}  // namespace

int main(int argc, char** argv) {
  with_long_command_line(argc, argv);
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  struct Row {
    int extra;
    std::size_t processes;
  };
  std::vector<Row> rows;

  struct ListFigures {
    int extra = 0;
    std::size_t processes = 0;
    std::size_t bytes = 0;
    double first_ms = 0;
  };
  std::vector<ListFigures> lists;

  for (const int extra : {0, 2000, 10000}) {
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

    // The floor: every stat read once.
    benchmark::RegisterBenchmark(key("stat_floor", extra).c_str(), [=](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(read_every_stat_once());
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    // The collector's frame as the monitoring view has it each second: the
    // machine's figures, the walk, the table's rows' transfers, the frame's
    // copy of every process. Devices are left out (this machine has none to
    // read in the same way everywhere).
    benchmark::RegisterBenchmark(key("collector_frame", extra).c_str(), [=](benchmark::State& state) {
      orbel::CollectorSources sources;
      sources.machine = std::make_unique<orbel::LinuxMachine>(orbel::MachineRoots{}, std::nullopt);
      sources.machine_roots = orbel::MachineRoots{};
      orbel::Collector collector(std::move(sources));
      collector.want_top(3);
      const auto frame = [&collector] {
        collector.when(orbel::kNeedProcesses, 0, std::chrono::milliseconds(0),
                       [](const orbel::Collector::FramePtr& f) { benchmark::DoNotOptimize(f->processes.size()); });
      };
      frame();
      for (auto _ : state) frame();
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    // As the refresh was: every process's stat and io, every second.
    benchmark::RegisterBenchmark(key("refresh_stat_and_io", extra).c_str(), [=](benchmark::State& state) {
      orbel::ProcessTable table{orbel::MachineRoots{}};
      table.refresh();
      for (auto _ : state) table.refresh(stat_and_io());
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    // As it is: stat alone, then the io of the three rows "top_processes" answers.
    benchmark::RegisterBenchmark(key("refresh_and_rows", extra).c_str(), [=](benchmark::State& state) {
      orbel::ProcessTable table{orbel::MachineRoots{}};
      table.refresh();
      std::vector<std::uint32_t> rows;
      for (const auto& [pid, entry] : table.entries()) {
        if (rows.size() < 3) rows.push_back(pid);
      }
      for (auto _ : state) {
        table.refresh(orbel::ProcessRefreshKind::figures_and_exe());
        table.read_io(rows);
      }
      state.counters["per_process"] = per_process;
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    // "process_list" after each refresh, as the view asks once a second: 50
    // rows by processor use, and a filter that every sleeper matches.
    auto list_run = [=](const char* args) {
      return [=](benchmark::State& state) {
        // No thread: each answer reads its frame (the walk, the texts of new
        // processes, the rows' transfers), as the collector does each second.
        orbel::SystemInfoService service(std::make_unique<orbel::LinuxMachine>(orbel::MachineRoots{}, std::nullopt),
                                         orbel::SnapshotStart::OnDemand);
        const auto parsed = orbel::command_args_from_json(nlohmann::json::parse(args));
        std::size_t bytes = 0;
        // The first answer reads every text and walks every process once
        // (measured apart below); the view's seconds after it are timed.
        service.handle("process_list", parsed, [](orbel::CommandAnswer) {});
        for (auto _ : state) {
          service.handle("process_list", parsed, [&bytes](orbel::CommandAnswer a) { bytes = a.json.size(); });
        }
        state.counters["bytes"] = static_cast<double>(bytes);
      };
    };
    benchmark::RegisterBenchmark(key("refresh_and_process_list", extra).c_str(), list_run(R"({"limit":50})"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(key("refresh_and_process_list_by_name_filtered", extra).c_str(),
                                 list_run(R"({"limit":100,"sort":"name","filter":"bench"})"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    {
      // The first answer reads every command line and user, and walks every
      // process's descriptors once.
      orbel::SystemInfoService service(std::make_unique<orbel::LinuxMachine>(orbel::MachineRoots{}, std::nullopt),
                                       orbel::SnapshotStart::OnDemand);
      const auto args = orbel::command_args_from_json(nlohmann::json::parse(R"({"limit":100,"sort":"name"})"));
      ListFigures figures{extra, processes, 0, 0};
      const double start = process_cpu_seconds();
      service.handle("process_list", args, [&figures](orbel::CommandAnswer a) { figures.bytes = a.json.size(); });
      figures.first_ms = (process_cpu_seconds() - start) * 1e3;
      lists.push_back(figures);
    }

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
  std::printf("\nthe once-a-second walk against its floor (every stat read once), processor us per process:\n"
              "%8s %9s %10s %10s %10s %12s %12s\n", "extra", "processes", "floor", "walk", "frame", "walk/floor",
              "frame/floor");
  for (const Row& row : rows) {
    const double n = static_cast<double>(row.processes);
    const double floor = recorder.cpu_seconds[key("stat_floor", row.extra)] * 1e6 / n;
    const double walk = recorder.cpu_seconds[key("refresh_processes", row.extra)] * 1e6 / n;
    const double frame = recorder.cpu_seconds[key("collector_frame", row.extra)] * 1e6 / n;
    std::printf("%8d %9zu %10.2f %10.2f %10.2f %12.3f %12.3f\n", row.extra, row.processes, floor, walk, frame,
                walk / floor, frame / floor);
  }
  std::printf("\nonce-a-second refresh, processor ms (stat and io of every process, as it was; stat\n"
              "alone and three rows' io, as it is):\n%8s %9s %14s %14s %8s\n", "extra", "processes", "stat+io", "stat+rows", "after/before");
  for (const Row& row : rows) {
    const double before = recorder.cpu_seconds[key("refresh_stat_and_io", row.extra)] * 1e3;
    const double after = recorder.cpu_seconds[key("refresh_and_rows", row.extra)] * 1e3;
    std::printf("%8d %9zu %14.2f %14.2f %8.3f\n", row.extra, row.processes, before, after, after / before);
  }
  std::printf("\nprocess_list (4 KiB command lines), processor ms per refresh and answer; the first\n"
              "answer's processor ms (every text read, every process walked) and the largest answer's bytes\n"
              "%8s %9s %14s %14s %14s %10s\n", "extra", "processes", "refresh+list", "by name+filter", "first answer", "bytes");
  for (const ListFigures& l : lists) {
    std::printf("%8d %9zu %14.2f %14.2f %14.2f %10zu\n", l.extra, l.processes,
                recorder.cpu_seconds[key("refresh_and_process_list", l.extra)] * 1e3,
                recorder.cpu_seconds[key("refresh_and_process_list_by_name_filtered", l.extra)] * 1e3, l.first_ms, l.bytes);
  }
  benchmark::Shutdown();
  return 0;
}
