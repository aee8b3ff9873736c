// How long "process_details" takes to answer with 10,000 extra sleeping
// processes, while the collector reads the process list each second as it
// does with the process view open: the median and the worst of many asks,
// for this process (with and without its open files) and for a sleeper.
// Target: under 50 ms.
// Usage: process_details_bench [asks]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args_json.h"
#include "linux_machine.h"
#include "machine_file.h"
#include "process_parsers.h"
#include "sleepers.h"
#include "system_info_service.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t start_ticks(pid_t pid) {
  const auto text = orbel::read_machine_file_at(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str(), 4096);
  const auto st = text ? orbel::parse_proc_stat(*text) : std::nullopt;
  return st ? st->starttime : 0;
}

// The newest child of this process: one of the sleepers.
pid_t a_sleeper() {
  const auto text = orbel::read_machine_file_at(
      AT_FDCWD, ("/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::getpid()) + "/children").c_str(),
      std::size_t{1} << 20);
  if (!text || text->empty()) return -1;
  return std::atoi(text->c_str());
}

struct Figures {
  double median_ms = 0, worst_ms = 0;
  std::size_t bytes = 0;
  bool ok = true;
};

Figures measure(orbel::SystemInfoService& service, const nlohmann::json& args, int asks) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < asks; ++i) {
    // The process list is asked as the view asks it, so the collector reads
    // the table (and the lane) alongside.
    if (i % 20 == 0) {
      service.handle("process_list", orbel::command_args_from_json(nlohmann::json{{"limit", 50}}),
                     [](orbel::CommandAnswer) {});
    }
    orbel::CommandAnswer answer;
    const auto t0 = Clock::now();
    service.handle("process_details", orbel::command_args_from_json(args),
                   [&answer](orbel::CommandAnswer a) { answer = std::move(a); });
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    f.ok = f.ok && answer.ok;
    f.bytes = std::max(f.bytes, answer.json.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  f.worst_ms = ms.back();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int asks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  constexpr int kExtra = 10'000;
  orbel::bench::Sleepers sleepers(kExtra);
  const pid_t sleeper = a_sleeper();
  orbel::SystemInfoService service(std::make_unique<orbel::LinuxMachine>(orbel::MachineRoots{}, std::nullopt),
                                   orbel::SnapshotStart::Full);
  // The first frames with the whole table, before measuring.
  service.handle("process_list", orbel::command_args_from_json(nlohmann::json::object()), [](orbel::CommandAnswer) {});
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const pid_t self = ::getpid();
  struct Run {
    const char* name;
    nlohmann::json args;
  };
  const Run runs[] = {
      {"this process", {{"pid", self}, {"start_ticks", start_ticks(self)}}},
      {"this process, files", {{"pid", self}, {"start_ticks", start_ticks(self)}, {"files", true}}},
      {"a sleeper, files", {{"pid", sleeper}, {"start_ticks", start_ticks(sleeper)}, {"files", true}}},
  };
  std::printf("process_details at %d extra processes, %d asks each (target: under 50 ms)\n", kExtra, asks);
  for (const Run& run : runs) {
    const Figures f = measure(service, run.args, asks);
    std::printf("  %-22s median %6.2f ms  worst %6.2f ms  largest answer %zu bytes%s\n", run.name, f.median_ms,
                f.worst_ms, f.bytes, f.ok ? "" : "  (some asks failed)");
  }
  return 0;
}
