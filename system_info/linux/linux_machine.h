// The machine read from /proc, /sys and /etc under the given roots: the
// provider the program and orbel-info use.
#pragma once

#include <memory>

#include "clock.h"
#include "machine_provider.h"
#include "machine_roots.h"
#include "process_details_reader.h"
#include "process_gpu.h"
#include "process_groups.h"
#include "process_table.h"
#include "processors.h"

namespace orbel {

// Keeps the last figures between calls: the refresh and read calls bring them up to date, and the
// const getters answer from what those left behind, so a getter called before its refresh has
// nothing new to give. The class has no lock of its own, so calls that refresh must not overlap
// with others on the same object.
class LinuxMachine : public MachineProvider {
 public:
  // `nvml_library`, `drm_walker`: see ProcessGpuReader. `clock`: the
  // collector's, which the process table's rates and run times are taken on.
  LinuxMachine(MachineRoots roots, std::optional<std::string> nvml_library,
               std::shared_ptr<DrmWalker> drm_walker = nullptr, Clock clock = system_clock_time);

  void refresh_memory() override;
  // Returns a copy, which later refreshes do not touch.
  MemoryFigures memory() const override { return memory_; }

  void refresh_processors() override;
  // Returns the list itself: refresh_processors and refresh_second work on it in place, so copy
  // what must outlast the next refresh.
  const std::vector<ProcessorEntry>& processors() const override { return cpus_; }

  void refresh_processes(ProcessRefresh details) override;
  // A default argument is taken from the type the call is made through, so this one has to agree
  // with the base class's.
  void refresh_second(bool processes, bool details, bool whole_names = true) override;
  void read_process_details() override { processes_.read_details(); }
  void copy_processes(std::vector<ProcessEntry>& out) const override;
  void visit_processes(const std::function<void(const ProcessEntry&)>& visit) const override;
  void read_process_io(const std::vector<std::uint32_t>& pids) override { processes_.read_io(pids); }
  void read_every_process_io() override { processes_.read_io_all(); }
  void read_process_rows(const std::vector<std::uint32_t>& pids) override { processes_.read_rows(pids); }
  // Gives a pointer instead of a copy; use it before the next refresh of the table and do not
  // store it.
  const ProcessEntry* find_process(std::uint32_t pid) const override { return processes_.find(pid); }
  void read_process_list_texts() override { processes_.read_list_texts(); }
  void read_process_list_texts_and_groups() override;
  void look_at_desktop_files() override;
  std::shared_ptr<const DesktopNames> desktop_names() const override { return desktop_names_->names(); }
  void visit_process_list(const std::function<void(const ProcessEntry&, const ProcessListFacts&)>& visit) const override;
  std::optional<ProcessListFacts> process_list_facts(std::uint32_t pid) const override {
    return processes_.list_facts(pid);
  }
  std::vector<std::uint32_t> gpu_holders() override;
  std::optional<ProcessRefusal> end_process(std::uint32_t pid, std::uint64_t start_ticks, bool force) override;
  std::optional<ProcessRefusal> set_priority(std::uint32_t pid, std::uint64_t start_ticks, int nice) override;
  std::optional<ProcessDetails> process_details(const ProcessDetailsAsk& ask) override { return details_.read(ask); }
  void sample_process_gpu(const std::vector<std::uint32_t>& pids) override { process_gpu_.sample(pids); }
  // Answers from the process GPU reader's stored state, so call sample_process_gpu first for
  // current figures.
  ProcessGpu process_gpu(std::uint32_t pid) const override { return process_gpu_.of(pid); }
  std::vector<GpuEngineShares> gpu_engines() const override { return process_gpu_.engines(); }

  std::optional<MachineRoots> roots() const override { return roots_; }
  std::optional<std::string> hostname() override;
  std::optional<std::string> kernel_version() override;
  std::optional<std::string> os_version() override;
  std::optional<std::string> os_name() override;

  std::vector<DiskEntry> disks() override;
  std::vector<NetworkEntry> networks() override;
  std::vector<SensorEntry> sensors() override;
  std::variant<std::vector<BatteryEntry>, std::string> batteries() override;

 private:
  // Members are initialised in the order declared here, whatever the constructor's list says. The
  // roots come first because the readers below are built from them.
  MachineRoots roots_;
  MemoryFigures memory_;
  ProcessorReader processor_reader_;
  // Empty until the first successful refresh; refresh_second takes an empty list as the sign that
  // it must read cpuinfo too.
  std::vector<ProcessorEntry> cpus_;
  // Must stay above processes_ and details_, whose options are made from this member during
  // construction.
  Clock clock_;
  ProcessTable processes_;
  // Shared with its reading on the lane, which may outlive a stuck folder.
  std::shared_ptr<DesktopNameReader> desktop_names_;
  ProcessGpuReader process_gpu_;
  ProcessDetailsReader details_;
  std::vector<std::uint32_t> holders_;  // as of the table's changes() below
  // The table's change count when holders_ was last filled; empty until gpu_holders has run once.
  std::optional<std::uint64_t> holders_changes_;
};

}  // namespace orbel
