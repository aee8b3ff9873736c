// Cost of `orbel-info metrics`: the processor time of one answer, the whole
// process from exec to exit (targets: under 20 ms at 2,000 processes), and
// of `--textfile FILE --every 1` as a share of one core (target: under
// 0.5 %), at this machine's process count and with 2,000 more sleeping
// processes; beside them the reading and text alone, in this process.
// Usage: metrics_bench [SECONDS] [ORBEL_INFO]
//   SECONDS: how long each --every run lasts (default 10).
//   ORBEL_INFO: the tool to run (default: orbel-info beside this program).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "local_machine.h"
#include "metrics.h"
#include "metrics_reader.h"
#include "sleepers.h"

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
  double cpu = 0;   // user + system, seconds
  double wall = 0;  // seconds
  int status = -1;
};

// The tool from exec to exit, its output thrown away.
Run run(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const double start = clock_seconds(CLOCK_MONOTONIC);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  Run r;
  int raw = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &raw, 0, &usage) != child) return r;
  r.wall = clock_seconds(CLOCK_MONOTONIC) - start;
  r.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int process_count() {
  int count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) ++count;
  }
  return count;
}

void measure(const std::string& tool, int seconds) {
  const int processes = process_count();
  std::printf("\n%d processes\n", processes);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"metrics"}, std::vector<std::string>{"metrics", "--top", "10"}}) {
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < 15; ++i) {
      const Run r = run(tool, args);
      if (r.status != 0) {
        std::printf("  %s exited with %d\n", tool.c_str(), r.status);
        return;
      }
      cpu.push_back(r.cpu * 1e3);
      wall.push_back(r.wall * 1e3);
    }
    std::printf("  one `orbel-info %s` answer, exec to exit: %.1f ms processor time (median of 15; target < 20 ms), %.1f ms wall\n",
                args.size() == 1 ? "metrics" : "metrics --top 10", median(cpu), median(wall));
  }

  // The reading and the text alone, after a first reading (what each write of --every costs).
  orbel::MetricsReader reader(orbel::MachineRoots{}, {0, orbel::default_nvml_library(orbel::MachineRoots{})});
  reader.read();
  std::vector<double> inside;
  std::size_t bytes = 0;
  for (int i = 0; i < 50; ++i) {
    const double c0 = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    bytes = orbel::metrics_text(reader.read(), orbel::MetricsFormat::Prometheus).size();
    inside.push_back((clock_seconds(CLOCK_THREAD_CPUTIME_ID) - c0) * 1e6);
  }
  std::printf("  one reading and its text in-process: %.0f us processor time (median of 50), %zu bytes\n",
              median(inside), bytes);

  // --every 1 as it runs for hours: its processor time between two points
  // after start-up (schedstat counts nanoseconds), as a share of the time
  // between them.
  const std::string folder = (std::filesystem::temp_directory_path() / "orbel-metrics-bench").string();
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/orbel.prom";
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(tool.c_str(), tool.c_str(), "metrics", "--textfile", file.c_str(), "--every", "1", nullptr);
    ::_exit(127);
  }
  const auto run_ns = [child] {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(child) + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (f != nullptr) {
      if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
      std::fclose(f);
    }
    return ns;
  };
  ::usleep(2'500'000);  // start-up and the first write behind it
  const double t0 = clock_seconds(CLOCK_MONOTONIC);
  const unsigned long long ns0 = run_ns();
  ::usleep(static_cast<useconds_t>(seconds) * 1'000'000);
  const double t1 = clock_seconds(CLOCK_MONOTONIC);
  const unsigned long long ns1 = run_ns();
  ::kill(child, SIGTERM);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  std::filesystem::remove_all(folder);
  if (ns0 == 0 || ns1 < ns0 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    std::printf("  --every 1 did not run as it should (status %d)\n", raw);
    return;
  }
  const double cpu = static_cast<double>(ns1 - ns0) / 1e9;
  std::printf("  `metrics --textfile FILE --every 1`, after start-up, over %.1f s: %.2f ms processor time a write, %.3f %% of one core (target < 0.5 %%)\n",
              t1 - t0, cpu * 1e3 / (t1 - t0), 100.0 * cpu / (t1 - t0));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string tool = argc > 2 ? argv[2] : (std::filesystem::canonical("/proc/self/exe").parent_path() / "orbel-info").string();
  std::printf("metrics_bench: %s, --every runs of %d s\n", tool.c_str(), seconds);
  measure(tool, seconds);
  {
    const orbel::bench::Sleepers sleepers(2000);
    measure(tool, seconds);
  }
  return 0;
}
