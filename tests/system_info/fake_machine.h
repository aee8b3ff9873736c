// A machine for the service tests: fixed listings, figures that change with
// every refresh, and counters of what was refreshed and asked.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "machine_provider.h"

namespace orbel::testing {

struct FakeMachineState {
  int memory_refreshes = 0;
  int processor_refreshes = 0;
  int process_refreshes_everything = 0;
  int process_refreshes_figures = 0;
  int identity_reads = 0;
  int listings = 0;
  std::vector<ProcessEntry> processes;
  std::vector<DiskEntry> disks;
  std::vector<NetworkEntry> networks;
  std::vector<SensorEntry> sensors;
  std::variant<std::vector<BatteryEntry>, std::string> batteries = std::vector<BatteryEntry>{};
  int cpu_count = 2;
  // The processes holding GPU files, and the video memory each holds.
  std::vector<std::uint32_t> gpu_holders;
  std::optional<std::uint64_t> gpu_memory;
  // What set_priority and process_details were asked; details answer for
  // any pid, with this GPU memory of their own.
  std::vector<std::tuple<std::uint32_t, std::uint64_t, int>> priorities;
  std::vector<ProcessDetailsAsk> details_asked;
  std::optional<std::uint64_t> details_gpu_memory;
};

class FakeMachine : public MachineProvider {
 public:
  explicit FakeMachine(std::shared_ptr<FakeMachineState> state) : s_(std::move(state)) {}

  // After the n-th refresh every figure is a multiple of n, so each answer
  // shows which reading it came from.
  void refresh_memory() override {
    const auto n = static_cast<std::uint64_t>(++s_->memory_refreshes);
    memory_ = {1000 * n, 100 * n, 10 * n, n, {}, {}, {}};
  }
  MemoryFigures memory() const override { return memory_; }

  void refresh_processors() override {
    ++s_->processor_refreshes;
    if (cpus_.empty()) {
      for (int i = 0; i < s_->cpu_count; ++i) {
        cpus_.push_back({"CPU " + std::to_string(i + 1), 2400, 0.0f, "GenuineIntel", "Fake CPU"});
      }
    }
    for (auto& cpu : cpus_) cpu.cpu_usage = static_cast<float>(s_->processor_refreshes) * 10.0f;
  }
  const std::vector<ProcessorEntry>& processors() const override { return cpus_; }

  void refresh_processes(ProcessRefresh details) override {
    ++(details == ProcessRefresh::Everything ? s_->process_refreshes_everything : s_->process_refreshes_figures);
    table_ = s_->processes;
  }
  void copy_processes(std::vector<ProcessEntry>& out) const override {
    out.insert(out.end(), table_.begin(), table_.end());
  }

  std::vector<std::uint32_t> gpu_holders() override { return s_->gpu_holders; }
  ProcessGpu process_gpu(std::uint32_t /*pid*/) const override { return {std::nullopt, s_->gpu_memory}; }

  std::optional<ProcessRefusal> set_priority(std::uint32_t pid, std::uint64_t start_ticks, int nice) override {
    s_->priorities.emplace_back(pid, start_ticks, nice);
    return std::nullopt;
  }
  std::optional<ProcessDetails> process_details(const ProcessDetailsAsk& ask) override {
    s_->details_asked.push_back(ask);
    ProcessDetails d;
    d.pid = ask.pid;
    d.start_ticks = ask.start_ticks;
    d.gpu_memory = s_->details_gpu_memory;
    return d;
  }

  std::optional<std::string> hostname() override { return ++s_->identity_reads, "fakehost"; }
  std::optional<std::string> kernel_version() override { return ++s_->identity_reads, "6.1.0-fake"; }
  std::optional<std::string> os_version() override { return ++s_->identity_reads, std::nullopt; }
  std::optional<std::string> os_name() override { return ++s_->identity_reads, "Debian GNU/Linux"; }

  std::vector<DiskEntry> disks() override { return ++s_->listings, s_->disks; }
  std::vector<NetworkEntry> networks() override { return ++s_->listings, s_->networks; }
  std::vector<SensorEntry> sensors() override { return ++s_->listings, s_->sensors; }
  std::variant<std::vector<BatteryEntry>, std::string> batteries() override { return ++s_->listings, s_->batteries; }

 private:
  std::shared_ptr<FakeMachineState> s_;
  MemoryFigures memory_;
  std::vector<ProcessorEntry> cpus_;
  std::vector<ProcessEntry> table_;
};

}  // namespace orbel::testing
