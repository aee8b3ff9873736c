// The machine as the collector sees it. The stateful parts (memory figures,
// processor counters, the process table) live behind this interface, and
// only the collector's thread calls those members, so an implementation
// needs no locking of its own. The members that keep no state (the identity
// texts, the listings, end_process, set_priority, process_details) may be
// called from any thread. Tests use
// a fake machine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "machine_roots.h"
#include "process_details.h"
#include "process_refusal.h"
#include "records.h"

namespace orbel {

// Which details a process refresh reads.
enum class ProcessRefresh {
  // Start-up and "refresh_all": every detail, the texts where not yet known.
  Everything,
  // "refresh_processes": processor time, input and output, memory, and the
  // executable path where not yet known.
  Figures,
};

class MachineProvider {
 public:
  virtual ~MachineProvider() = default;

  // Reads installed and available memory and the swap figures into the
  // snapshot's memory.
  virtual void refresh_memory() = 0;
  virtual MemoryFigures memory() const = 0;

  // Takes one new usage sample; creates the processor list on first success
  // and reads the frequencies once.
  virtual void refresh_processors() = 0;
  virtual const std::vector<ProcessorEntry>& processors() const = 0;

  virtual void refresh_processes(ProcessRefresh details) = 0;

  // The collector's reading of one second: memory, the processors and, when
  // `processes`, the process table's figures (with `details`, every detail
  // still to read). The Linux machine reads /proc/stat once for both, so the
  // process table's time base is the processors' own.
  // `whole_names`: a name the kernel cut may be completed from the command
  // line (not while nothing but the history asks: no command line is read then).
  virtual void refresh_second(bool processes, bool details, bool whole_names = true) {
    (void)whole_names;
    refresh_memory();
    refresh_processors();
    if (processes) refresh_processes(details ? ProcessRefresh::Everything : ProcessRefresh::Figures);
  }
  // Reads the details that the refreshes asked for and left for an answer
  // that carries them (command lines, environments, links, owners).
  virtual void read_process_details() {}
  // Appends a copy of every entry of the process table, in its own order.
  virtual void copy_processes(std::vector<ProcessEntry>& out) const = 0;
  // Shows every entry of the process table to `visit`, in the same order,
  // without copying it (by default it shows a copy).
  virtual void visit_processes(const std::function<void(const ProcessEntry&)>& visit) const {
    std::vector<ProcessEntry> all;
    copy_processes(all);
    for (const ProcessEntry& process : all) visit(process);
  }

  // Reads the transfer counts of these processes (every process for the
  // second), each at most once per refresh: the refresh itself reads only
  // processor time and memory. A machine without a table reads nothing.
  virtual void read_process_io(const std::vector<std::uint32_t>& /*pids*/) {}
  virtual void read_every_process_io() {}
  // Reads again what a shown row carries beside processor time and memory
  // (state, priority, parent, name) for these processes, at most once per
  // refresh: a refresh may leave it as last read for the rest.
  virtual void read_process_rows(const std::vector<std::uint32_t>& /*pids*/) {}
  // The entry of one process under the same hold; null when not in the table.
  virtual const ProcessEntry* find_process(std::uint32_t /*pid*/) const { return nullptr; }

  // The process list: reads each process's command line and user once
  // (kept), then shows every process with its list facts, in table order.
  virtual void read_process_list_texts() {}
  virtual void visit_process_list(const std::function<void(const ProcessEntry&, const ProcessListFacts&)>& visit) const {
    visit_processes([&visit](const ProcessEntry& process) { visit(process, ProcessListFacts{}); });
  }
  virtual std::optional<ProcessListFacts> process_list_facts(std::uint32_t /*pid*/) const { return std::nullopt; }
  // The same, with each process's cgroup (read while it is young, then kept)
  // and the desktop files' names (read again when their folders change).
  virtual void read_process_list_texts_and_groups() { read_process_list_texts(); }
  virtual std::shared_ptr<const DesktopNames> desktop_names() const { return nullptr; }
  // The desktop files looked at again when due (at most every few seconds),
  // for a caller that names one process's application outside a frame.
  virtual void look_at_desktop_files() {}

  // The processes known to hold GPU (DRM) clients, learnt a little at a time:
  // each new process once, and every process again at a slower full pass.
  virtual std::vector<std::uint32_t> gpu_holders() { return {}; }

  // Sends SIGTERM (SIGKILL when `force`) to the process with this pid, if it
  // is still the one that started at `start_ticks`. Nothing on success, else
  // why not. A machine that cannot act says so (never that the process ended).
  virtual std::optional<ProcessRefusal> end_process(std::uint32_t /*pid*/, std::uint64_t /*start_ticks*/,
                                                    bool /*force*/) {
    return ProcessRefusal::unsupported;
  }
  // Sets the nice value of every thread of that process, by the same rules.
  virtual std::optional<ProcessRefusal> set_priority(std::uint32_t /*pid*/, std::uint64_t /*start_ticks*/,
                                                     int /*nice*/) {
    return ProcessRefusal::unsupported;
  }
  // One process's details, read now within a short deadline; nothing when
  // that process is not there.
  virtual std::optional<ProcessDetails> process_details(const ProcessDetailsAsk& /*ask*/) { return std::nullopt; }

  // Takes a new reading of these processes' GPU use; each share that
  // process_gpu() gives is measured from the process's reading in the call
  // before (none where there was none). A machine without the readers knows
  // nothing.
  virtual void sample_process_gpu(const std::vector<std::uint32_t>& /*pids*/) {}
  virtual ProcessGpu process_gpu(std::uint32_t /*pid*/) const { return {}; }
  // Each adapter's engines over the last sample_process_gpu's interval,
  // summed over the processes it read.
  virtual std::vector<GpuEngineShares> gpu_engines() const { return {}; }

  // Where a machine read from files keeps them: the collector reads the
  // network and disk counters there. None for a machine of another kind.
  virtual std::optional<MachineRoots> roots() const { return std::nullopt; }

  // Asked of the system on every call.
  virtual std::optional<std::string> hostname() = 0;
  virtual std::optional<std::string> kernel_version() = 0;
  virtual std::optional<std::string> os_version() = 0;
  virtual std::optional<std::string> os_name() = 0;

  // New listings, one reading each.
  virtual std::vector<DiskEntry> disks() = 0;
  virtual std::vector<NetworkEntry> networks() = 0;
  virtual std::vector<SensorEntry> sensors() = 0;
  // The batteries, or the battery interface's error text.
  virtual std::variant<std::vector<BatteryEntry>, std::string> batteries() = 0;
};

}  // namespace orbel
