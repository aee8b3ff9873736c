// The host's side of the monitoring view's data path, with nothing painted:
// what the page's beat asks each second, all at once: the panels' readings
// ("gpu_info", "cpu_readings"), every fifth beat the temperature too, then
// "cpu_info" and "top_processes", each answered from the host's latest
// reading of the machine. Each message is posted as the page posts it and
// answered with the script the web view would run.
// Runs at that cadence on this machine for a while and prints the processor
// time it took, as % of one core: the worker's, the collector's and the read
// lane's threads, everything but the web view's painting.
//
//   data_path_bench [SECONDS] [--processes N] [--whole]
//
// --processes N starts N sleeping processes first (ended with the run), so the
// host walks a desktop's or a build machine's process table; --whole asks
// "all_sys_info" each second instead of "top_processes", as the views did
// before they asked only for what they show.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "command_router.h"
#include "message_handler.h"
#include "page_origin.h"
#include "plugins.h"

namespace {

double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

std::vector<pid_t> start_sleepers(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

int process_count() {
  int n = 0;
  FILE* ls = popen("ls /proc | grep -c '^[0-9]'", "r");
  if (ls != nullptr) {
    if (std::fscanf(ls, "%d", &n) != 1) n = 0;
    pclose(ls);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  int extra = 0;
  bool whole = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--processes" && i + 1 < argc) {
      extra = std::atoi(argv[++i]);
    } else if (arg == "--whole") {
      whole = true;
    } else {
      seconds = std::atoi(arg.c_str());
    }
  }
  if (seconds < 1) seconds = 1;
  const std::vector<pid_t> sleepers = start_sleepers(extra);

  const orbel::MachineRoots machine;
  // As the program is wired: one collector behind the plug-in and the own
  // commands, the handler's worker thread answering; the processor time of
  // all of it (the collector's and the read lane's threads too) is the data path.
  const auto collector = orbel::make_collector(machine, machine);
  const orbel::MessageHandler handler(orbel::make_plugin_registry(collector), orbel::CommandRouter(machine, collector),
                                      nullptr, orbel::CommandThread::worker);
  const std::string page = std::string(orbel::kPageOrigin) + "/index.html";
  // Answers come from the worker and the collector's threads.
  std::atomic<std::size_t> script_bytes{0};
  const orbel::ScriptSink sink = [&script_bytes](std::string script) { script_bytes += script.size(); };
  auto post = [&](const char* cmd, const char* extra_members = "") {
    const std::string text =
        std::string(R"({"cmd":")") + cmd + R"(","callback":1234567,"error":7654321)" + extra_members + "}";
    handler.handle(text, page, sink);
  };

  const int processes = process_count();
  const double before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  // Beats at 0 s, 1 s, ... as the page's clock runs; a handled message has
  // been answered.
  for (int beat = 0; beat < seconds; ++beat) {
    std::this_thread::sleep_until(start + std::chrono::seconds(beat));
    post("gpu_info");
    post("cpu_readings");
    if (beat % 5 == 0) post("get_cpu_temperature");
    post("plugin:system-info|cpu_info");
    if (whole) post("plugin:system-info|all_sys_info");
    else post("plugin:system-info|top_processes", R"(,"count":3)");
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  const double used = cpu_seconds() - before;
  handler.stop(std::chrono::milliseconds(200));
  collector->stop();

  for (const pid_t pid : sleepers) kill(pid, SIGTERM);
  for (const pid_t pid : sleepers) waitpid(pid, nullptr, 0);

  std::printf("%d processes, %d s, views asking %s: host %.3f %% of one core, %.1f KB of answer scripts a second\n",
              processes, seconds, whole ? "all_sys_info" : "top_processes", used / seconds * 100.0,
              static_cast<double>(script_bytes.load()) / seconds / 1024.0);
  return 0;
}
