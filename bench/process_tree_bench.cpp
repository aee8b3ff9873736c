// Cost of a "process_list" answer as a tree and by application against the
// flat list, with this machine's processes and 10,000 extra sleeping ones,
// side by side in one run: the answer with the frame it is read from (as
// orbel-info asks), and the answer alone from the collector's latest frame
// (as the window asks each second); and the largest answer's bytes.
// Usage: process_tree_bench [rounds]   (default 15)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "command_args_json.h"
#include "linux_machine.h"
#include "plugins.h"
#include "sleepers.h"
#include "system_info_service.h"

namespace {

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Mode {
  const char* name;
  const char* args;
  std::vector<double> cpu, wall;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t ask(orbel::SystemInfoService& service, const std::string& args) {
  std::size_t bytes = 0;
  service.handle("process_list", orbel::command_args_from_json(nlohmann::json::parse(args)),
                 [&bytes](orbel::CommandAnswer a) { bytes = a.json.size(); });
  return bytes;
}

void run(orbel::SystemInfoService& service, std::vector<Mode>& modes, int rounds) {
  // The first answer of each mode reads every text and cgroup once.
  for (Mode& m : modes) ask(service, m.args);
  for (int r = 0; r < rounds; ++r) {
    for (Mode& m : modes) {
      const double c = cpu_ms(), w = wall_ms();
      ask(service, m.args);
      m.cpu.push_back(cpu_ms() - c);
      m.wall.push_back(wall_ms() - w);
    }
  }
}

void print(const char* title, std::vector<Mode>& modes) {
  std::printf("\n%s (median ms per answer; ratio to flat by processor time)\n%-8s %10s %10s %8s\n", title, "mode",
              "processor", "wall", "ratio");
  const double flat = median(modes[0].cpu);
  for (Mode& m : modes) {
    std::printf("%-8s %10.3f %10.3f %8.3f\n", m.name, median(m.cpu), median(m.wall), median(m.cpu) / flat);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  for (const int extra : {0, 10'000}) {
    orbel::bench::Sleepers sleepers(extra);
    std::printf("\n=== %d extra processes ===\n", extra);
    std::vector<Mode> with_frame = {{"flat", R"({"limit":50})", {}, {}},
                                    {"tree", R"({"limit":50,"tree":true})", {}, {}},
                                    {"groups", R"({"limit":50,"groups":true})", {}, {}}};
    {
      orbel::SystemInfoService service(std::make_unique<orbel::LinuxMachine>(orbel::MachineRoots{}, std::nullopt),
                                       orbel::SnapshotStart::OnDemand);
      run(service, with_frame, rounds);
      print("frame and answer", with_frame);

      // The largest answer of the windows a view asks, at the largest limit.
      std::size_t largest = 0;
      for (const char* args : {R"({"limit":100,"tree":true})", R"({"limit":100,"tree":true,"offset":5000})",
                               R"({"limit":100,"tree":true,"collapsed":[1]})", R"({"limit":100,"groups":true})",
                               R"({"limit":100,"groups":true,"expanded":["other","system"]})",
                               R"({"limit":100})"}) {
        largest = std::max(largest, ask(service, args));
      }
      std::printf("largest answer: %zu bytes (bound 16384)\n", largest);
    }
    std::vector<Mode> alone = {{"flat", R"({"limit":50})", {}, {}},
                               {"tree", R"({"limit":50,"tree":true})", {}, {}},
                               {"groups", R"({"limit":50,"groups":true})", {}, {}}};
    {
      auto collector = orbel::make_collector(orbel::MachineRoots{}, orbel::MachineRoots{}, orbel::SnapshotStart::Full);
      orbel::SystemInfoService service(collector);
      for (Mode& m : alone) ask(service, m.args);  // asks for every figure the frames to come read
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      run(service, alone, rounds);
      print("answer alone, from the latest frame", alone);
    }
  }
  std::printf("\n(figures on a shared machine are noisy; rerun on a quiet one: build/process_tree_bench 30)\n");
  return 0;
}
