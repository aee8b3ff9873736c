// Answer times of the service's commands through handle(), as the router
// calls them: "cpu_info", which the page asks once a second right after the
// refresh, "all_sys_info", the whole snapshot the views once asked each
// second, "memory_info" and the refresh of the process list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "local_machine.h"
#include "system_info_service.h"

namespace {

using namespace orbel;

// A machine with many processors and no cost of its own, so the figure is
// the service's: the copy under the lock and the writing.
class WideMachine : public MachineProvider {
 public:
  explicit WideMachine(int cpus) {
    for (int i = 0; i < cpus; ++i) {
      cpus_.push_back({"CPU " + std::to_string(i + 1), 3700, 12.5f, "AuthenticAMD",
                       "AMD Ryzen 9 7950X 16-Core Processor"});
    }
  }
  void refresh_memory() override {}
  MemoryFigures memory() const override { return {}; }
  void refresh_processors() override {}
  const std::vector<ProcessorEntry>& processors() const override { return cpus_; }
  void refresh_processes(ProcessRefresh) override {}
  void copy_processes(std::vector<ProcessEntry>&) const override {}
  std::optional<std::string> hostname() override { return std::nullopt; }
  std::optional<std::string> kernel_version() override { return std::nullopt; }
  std::optional<std::string> os_version() override { return std::nullopt; }
  std::optional<std::string> os_name() override { return std::nullopt; }
  std::vector<DiskEntry> disks() override { return {}; }
  std::vector<NetworkEntry> networks() override { return {}; }
  std::vector<SensorEntry> sensors() override { return {}; }
  std::variant<std::vector<BatteryEntry>, std::string> batteries() override { return std::vector<BatteryEntry>{}; }

 private:
  std::vector<ProcessorEntry> cpus_;
};

void answer(benchmark::State& state, SystemInfoService& service, std::string_view command) {
  const CommandArgs message;
  std::size_t bytes = 0;
  for (auto _ : state) {
    service.handle(command, message, [&bytes](CommandAnswer a) { bytes = a.json.size(); });
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

SystemInfoService& this_machine() {
  static SystemInfoService service(make_machine_provider(MachineRoots{}));
  return service;
}

void BM_CpuInfoThisMachine(benchmark::State& state) { answer(state, this_machine(), "cpu_info"); }
BENCHMARK(BM_CpuInfoThisMachine);

void BM_CpuInfoWide(benchmark::State& state) {
  SystemInfoService service(std::make_unique<WideMachine>(static_cast<int>(state.range(0))));
  answer(state, service, "cpu_info");
}
BENCHMARK(BM_CpuInfoWide)->Arg(8)->Arg(32)->Arg(128);

void BM_AllSysInfoThisMachine(benchmark::State& state) { answer(state, this_machine(), "all_sys_info"); }
BENCHMARK(BM_AllSysInfoThisMachine)->Unit(benchmark::kMillisecond);

void BM_MemoryInfoThisMachine(benchmark::State& state) { answer(state, this_machine(), "memory_info"); }
BENCHMARK(BM_MemoryInfoThisMachine)->Unit(benchmark::kMicrosecond);

void BM_RefreshProcessesThisMachine(benchmark::State& state) {
  answer(state, this_machine(), "refresh_processes");
}
BENCHMARK(BM_RefreshProcessesThisMachine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
