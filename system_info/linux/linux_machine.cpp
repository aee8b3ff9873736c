/*
 * Joins the separate readers of processors, processes, GPU use, volumes, network, sensors and
 * batteries into one machine provider. Refresh calls update figures kept in the object, and the
 * copy and visit calls then hand out what the process table holds without reading again. Identity
 * texts, disks, networks, sensors and batteries are read anew on each call. Whether the roots are
 * the live machine or a tree decides where volume sizes come from, whether processes may be
 * signalled, and which DRM walker and NVIDIA library are used.
 */
#include "linux_machine.h"

#include <unistd.h>

#include "batteries.h"
#include "end_process.h"
#include "identity.h"
#include "local_machine.h"
#include "machine_file.h"
#include "meminfo.h"
#include "network.h"
#include "read_lane.h"
#include "sensors.h"
#include "volumes.h"

namespace orbel {

namespace {
ProcessDetailsReader::Options details_on_clock(Clock clock) {
  ProcessDetailsReader::Options options;
  // The lambda holds its own copy of the clock, so the options stay valid after this function
  // returns. Milliseconds become whole seconds: 1999 gives 1.
  options.now_seconds = [clock] { return clock().unix_ms / 1000; };
  return options;
}

// The desktop files' folders are looked at (their times, a few stats) at most this often.
constexpr std::uint64_t kDesktopLookEvery = 5'000'000'000;

ProcessTableOptions on_clock(Clock clock) {
  ProcessTableOptions options;
  // Two time scales: the monotonic count does not jump when the system time is set, while the wall
  // clock below gives seconds since the Unix epoch.
  options.now_ns = [clock] { return static_cast<std::uint64_t>(clock().monotonic.count()); };
  options.now_seconds = [clock] { return clock().unix_ms / 1000; };
  return options;
}
}  // namespace

LinuxMachine::LinuxMachine(MachineRoots roots, std::optional<std::string> nvml_library,
                           std::shared_ptr<DrmWalker> drm_walker, Clock clock)
    : roots_(std::move(roots)),
      processor_reader_(roots_),
      clock_(std::move(clock)),
      processes_(roots_, on_clock(clock_)),
      desktop_names_(std::make_shared<DesktopNameReader>(desktop_folders(roots_), kDesktopLookEvery)),
      process_gpu_(roots_, std::move(nvml_library), std::move(drm_walker)),
      details_(roots_, details_on_clock(clock_)) {}

void LinuxMachine::read_process_list_texts_and_groups() {
  processes_.read_list_texts(/*cgroups=*/true);
  const auto now = static_cast<std::uint64_t>(clock_().monotonic.count());
  // Leaving here spares the lane a job when the last look is recent enough.
  if (!desktop_names_->due(now)) return;
  // Awaited until the frame is due; one not back by then leaves the names as
  // they were, and the next look starts once it has come back.
  ReadLane::shared().run("desktop files", [reader = desktop_names_, now] { reader->refresh(now); },
                         ReadLane::read_deadline_of_frame());
}

void LinuxMachine::refresh_memory() { orbel::refresh_memory(memory_, roots_); }

void LinuxMachine::refresh_processors() { processor_reader_.refresh(cpus_, /*read_frequencies=*/true); }

void LinuxMachine::refresh_processes(ProcessRefresh details) {
  // Any request other than Everything gets the figures and the executable.
  processes_.refresh(details == ProcessRefresh::Everything ? ProcessRefreshKind::everything()
                                                           : ProcessRefreshKind::figures_and_exe());
}

void LinuxMachine::refresh_second(bool processes, bool details, bool whole_names) {
  refresh_memory();
  // One text of /proc/stat serves both the processors and the process table, which saves a second
  // read and has both work from the same moment's counters.
  const auto stat = read_machine_file(roots_.proc / "stat", kTableLimit);
  // cpuinfo is only needed to make the list or to read the frequencies once.
  std::optional<std::string> cpuinfo;
  if (stat && (cpus_.empty() || !processor_reader_.frequencies_read())) {
    cpuinfo = read_machine_file(roots_.proc / "cpuinfo", kTableLimit);
  }
  processor_reader_.refresh_from(cpus_, stat, cpuinfo, /*read_frequencies=*/true);
  if (processes) {
    // `details` wins over `whole_names`: with details set, everything is read whatever the other
    // flag says; with neither set, only the figures are.
    const ProcessRefreshKind kind = details       ? ProcessRefreshKind::everything()
                                    : whole_names ? ProcessRefreshKind::figures_and_exe()
                                                  : ProcessRefreshKind::figures_only();
    // A null pointer tells the table that no stat text was read. The text is a local, so the
    // pointer is good only during this call.
    processes_.refresh(kind, stat ? &*stat : nullptr);
  }
}

void LinuxMachine::copy_processes(std::vector<ProcessEntry>& out) const {
  const auto& entries = processes_.entries();
  // Entries are added after what `out` already holds; a caller that wants only these clears it
  // first.
  out.reserve(out.size() + entries.size());
  for (const auto& [pid, entry] : entries) out.push_back(entry);
}

void LinuxMachine::visit_processes(const std::function<void(const ProcessEntry&)>& visit) const {
  for (const auto& [pid, entry] : processes_.entries()) visit(entry);
}

void LinuxMachine::visit_process_list(
    const std::function<void(const ProcessEntry&, const ProcessListFacts&)>& visit) const {
  processes_.visit_listed(visit);
}

std::vector<std::uint32_t> LinuxMachine::gpu_holders() {
  // The same processes as last time: nothing new to look at.
  if (holders_changes_ == processes_.changes() && !process_gpu_.full_pass_due()) return holders_;
  holders_changes_ = processes_.changes();
  std::vector<std::pair<std::uint32_t, std::uint64_t>> known;
  known.reserve(processes_.entries().size());
  processes_.visit_listed([&known](const ProcessEntry& entry, const ProcessListFacts& facts) {
    // The start time goes along with the pid because the kernel reuses pids: the same number with
    // other start ticks is another process.
    known.emplace_back(entry.pid, facts.start_ticks);
  });
  holders_ = process_gpu_.holders(known);
  return holders_;
}

std::optional<ProcessRefusal> LinuxMachine::end_process(std::uint32_t pid, std::uint64_t start_ticks, bool force) {
  // A tree's pids are not this machine's: nothing there is signalled.
  if (!roots_.is_live()) return ProcessRefusal::ended;
  return orbel::end_process(roots_.proc, pid, start_ticks, force, ::getpid());
}

std::optional<ProcessRefusal> LinuxMachine::set_priority(std::uint32_t pid, std::uint64_t start_ticks, int nice) {
  // The same guard as in end_process: a pid found in a tree may belong to an unrelated process
  // running here.
  if (!roots_.is_live()) return ProcessRefusal::ended;
  return orbel::set_priority(roots_.proc, pid, start_ticks, nice, ::getpid());
}

std::optional<std::string> LinuxMachine::hostname() { return read_hostname(roots_); }
std::optional<std::string> LinuxMachine::kernel_version() { return read_kernel_version(roots_); }
std::optional<std::string> LinuxMachine::os_version() { return read_os_version(roots_); }
std::optional<std::string> LinuxMachine::os_name() { return read_os_name(roots_); }

std::vector<DiskEntry> LinuxMachine::disks() {
  // A tree's mount paths are not this machine's: its sizes come with it.
  return list_volumes(roots_, roots_.is_live() ? VolumeSpaceFn(statvfs_space) : tree_volume_sizes(roots_));
}

std::vector<NetworkEntry> LinuxMachine::networks() { return list_interfaces(roots_); }

std::vector<SensorEntry> LinuxMachine::sensors() {
  std::vector<SensorEntry> entries;
  for (const TemperatureSensor& sensor : read_temperature_sensors(roots_.sys)) {
    entries.push_back(SensorEntry::from(sensor));
  }
  return entries;
}

std::variant<std::vector<BatteryEntry>, std::string> LinuxMachine::batteries() {
  BatteryListing listed = list_batteries(roots_);
  // The listing holds either an error or the entries. The error is tested first, since std::get
  // below throws if the entries are not what it holds.
  if (auto* failed = std::get_if<BatteryError>(&listed)) return std::move(failed->message);
  return std::move(std::get<std::vector<BatteryEntry>>(listed));
}

std::unique_ptr<MachineProvider> make_machine_provider(MachineRoots roots, std::optional<std::string> nvml_library,
                                                       Clock clock) {
  // A tree's DRM counters are measured on the tree's clock (a test moves
  // it); the machine's own share the one walker of /proc.
  std::shared_ptr<DrmWalker> walker;
  if (!roots.is_live()) {
    // Built before the return statement, which moves both roots and clock away; the walker's
    // lambda keeps a copy of the clock. For the live machine the pointer stays null.
    walker = std::make_shared<DrmWalker>(roots.proc, [clock] { return static_cast<std::uint64_t>(clock().monotonic.count()); });
  }
  return std::make_unique<LinuxMachine>(std::move(roots), std::move(nvml_library), std::move(walker), std::move(clock));
}

std::optional<std::string> default_nvml_library(const MachineRoots& roots) {
  // The library would report this machine's adapters, which have nothing to do with a tree's, so a
  // tree gets none.
  return roots.is_live() ? std::optional<std::string>("libnvidia-ml.so.1") : std::nullopt;
}

std::unique_ptr<MachineProvider> make_machine_provider(MachineRoots roots) {
  // Worked out in a statement of its own: the order in which arguments are evaluated is not fixed,
  // so within the call below the roots could already be moved from.
  std::optional<std::string> nvml = default_nvml_library(roots);
  return make_machine_provider(std::move(roots), std::move(nvml), system_clock_time);
}

}  // namespace orbel
