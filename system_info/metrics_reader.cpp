#include "metrics_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <variant>

#include "batteries.h"
#include "cpu_stat.h"
#include "diskstats.h"
#include "folder_listing.h"
#include "gpu_readings.h"
#include "hwmon.h"
#include "machine_file.h"
#include "meminfo.h"
#include "network.h"
#include "process_parsers.h"
#include "pci_display.h"
#include "process_table.h"
#include "sensors.h"
#include "text_file.h"
#include "top_processes.h"

namespace orbel {

namespace {

// A float's own shortest digits ("45.3"), not the double it widens to
// ("45.29999923706055").
double shortest(float value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  double out = 0;
  std::from_chars(digits, end, out);
  return out;
}

std::optional<double> positive(float value) {
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return shortest(value);
}

// Two sensors of one name (two NVMe drives' "nvme Composite") would make one
// series twice, which a scraper refuses: the later ones are numbered.
template <typename T, typename Key>
void number_repeats(std::vector<T>& items, Key key, std::string T::*last_label) {
  std::map<std::string, unsigned> seen;
  for (T& item : items) {
    const unsigned n = ++seen[key(item)];
    if (n > 1) item.*last_label += " (" + std::to_string(n) + ")";
  }
}

// "processes N" of /proc/stat: tasks (processes and threads) started since boot.
std::optional<std::uint64_t> forks_of_stat(std::string_view stat) {
  for (const std::string_view line : sysread::Lines(stat)) {
    if (line.starts_with("processes ")) return sysread::parse_u64(sysread::trim(line.substr(10)));
  }
  return std::nullopt;
}

// The processes under /proc: its numbered entries, counted as readdir hands
// them over. Nothing is kept or sorted: at thousands of processes the walk
// is most of a reading's cost.
std::optional<std::uint64_t> count_processes(const std::filesystem::path& proc) {
  const int fd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::uint64_t count = 0;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (*name < '1' || *name > '9') continue;
    while (*name >= '0' && *name <= '9') ++name;
    if (*name == '\0') ++count;
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  if (!whole || count == 0) return std::nullopt;
  return count;
}

}  // namespace

struct MetricsReader::State {
  State(MachineRoots r, MetricsOptions o)
      : roots(std::move(r)),
        options(std::move(o)),
        ticks_per_second(static_cast<double>(std::max(sysconf(_SC_CLK_TCK), 1L))),
        disks(roots.sys),
        adapters(roots.sys),
        gpu(roots, options.nvml_library, GpuFigures::AllButIntelLoad) {
    if (options.top_processes > 0) table = std::make_unique<ProcessTable>(roots);
  }

  void read_cpus(MetricsFigures& m, const std::optional<std::string>& stat);
  void read_memory(MetricsFigures& m);
  void read_devices(MetricsFigures& m);
  void read_sensors(MetricsFigures& m);
  void read_gpus(MetricsFigures& m);
  void read_processes(MetricsFigures& m, const std::optional<std::string>& stat);

  const MachineRoots roots;
  const MetricsOptions options;
  const double ticks_per_second;  // USER_HZ, /proc/stat's unit
  std::vector<CpuTimes> cpu_before;  // by kernel number
  WholeDisks disks;
  PciDisplayAdapters adapters;
  GpuReadingsReader gpu;
  std::unique_ptr<ProcessTable> table;
  unsigned table_reads = 0;
  // The last count of processes and the tasks started and alive when it was
  // taken: while neither moves, no task came or went, so neither did a process.
  struct Count {
    std::uint64_t forks = 0;
    std::uint64_t threads = 0;
    std::uint64_t processes = 0;
  };
  std::optional<Count> last_count;
};

void MetricsReader::State::read_cpus(MetricsFigures& m, const std::optional<std::string>& stat) {
  std::vector<CpuModeTicks> now = stat ? parse_cpu_mode_lines(*stat) : std::vector<CpuModeTicks>{};
  std::sort(now.begin(), now.end(), [](const CpuModeTicks& a, const CpuModeTicks& b) { return a.id < b.id; });
  now.erase(std::unique(now.begin(), now.end(),
                        [](const CpuModeTicks& a, const CpuModeTicks& b) { return a.id == b.id; }),
            now.end());
  std::vector<CpuTimes> times;
  for (const CpuModeTicks& modes : now) {
    MetricsFigures::Cpu cpu;
    cpu.cpu = modes.id;
    for (std::size_t i = 0; i < modes.known; ++i) {
      cpu.seconds[i] = static_cast<double>(modes.ticks[i]) / ticks_per_second;
    }
    const CpuTimes t = cpu_times(modes);
    // Processors match by their kernel number: one brought online since has
    // nothing to compare with.
    const auto it = std::lower_bound(cpu_before.begin(), cpu_before.end(), t.id,
                                     [](const CpuTimes& c, unsigned id) { return c.id < id; });
    if (it != cpu_before.end() && it->id == t.id) {
      const float percent = usage_between(*it, t, NAN);
      // To a hundredth of a percent: ticks of 10 ms tell nothing finer, and
      // the float's own digits past that are noise.
      if (std::isfinite(percent)) cpu.busy_ratio = std::round(static_cast<double>(percent) * 100.0) / 10000.0;
    }
    times.push_back(t);
    m.cpus.push_back(cpu);
  }
  cpu_before = std::move(times);
}

void MetricsReader::State::read_memory(MetricsFigures& m) {
  const auto text = read_machine_file(roots.proc / "meminfo", kTableLimit);
  if (!text) return;
  const MeminfoValues v = parse_meminfo(*text);
  m.memory_total_bytes = v.mem_total;
  m.memory_available_bytes = v.mem_available;
  // Kernels before 3.14 have no MemAvailable; the snapshot's rule stands in.
  if (!v.mem_available && v.mem_free && v.buffers && v.cached) {
    m.memory_available_bytes = *v.mem_free + *v.buffers + *v.cached;
  }
  m.swap_total_bytes = v.swap_total;
  m.swap_free_bytes = v.swap_free;
}

void MetricsReader::State::read_devices(MetricsFigures& m) {
  if (const auto text = read_machine_file(roots.proc / "diskstats", kTableLimit)) {
    for (DiskCounters& d : disks.keep_whole(parse_diskstats(*text))) {
      m.disks.push_back({std::move(d.name), d.read_bytes, d.written_bytes});
    }
  }
  // The listing counts an unreadable counter as 0; here it is left out.
  for (NetworkEntry& n : list_interfaces(roots)) {
    const auto received = interface_counter(roots, n.interface_name, "rx_bytes");
    const auto sent = interface_counter(roots, n.interface_name, "tx_bytes");
    if (received && sent) m.networks.push_back({std::move(n.interface_name), *received, *sent});
  }
}

void MetricsReader::State::read_sensors(MetricsFigures& m) {
  for (const TemperatureSensor& s : read_temperature_sensors(roots.sys)) {
    if (std::isfinite(s.temperature)) m.temperatures.push_back({s.label, shortest(s.temperature)});
  }
  number_repeats(m.temperatures, [](const auto& t) { return t.sensor; }, &MetricsFigures::Temperature::sensor);

  const std::string hwmon_class = (roots.sys / "class/hwmon").string();
  const FolderListing chips = list_folder(AT_FDCWD, hwmon_class.c_str());
  for (hwmon::FanChip& chip : hwmon::fan_chips(hwmon_class, chips)) {
    for (const hwmon::Fan& fan : chip.fans) {
      m.fans.push_back({chip.name, fan.label.empty() ? "fan" + std::to_string(fan.index) : fan.label, fan.rpm});
    }
  }
  number_repeats(m.fans, [](const auto& f) { return f.chip + '\n' + f.fan; }, &MetricsFigures::Fan::fan);

  // A power-supply folder that cannot be read leaves the batteries out.
  NamedBatteryListing listing = list_named_batteries(roots);
  if (const auto* named = std::get_if<std::vector<NamedBattery>>(&listing)) {
    for (const NamedBattery& b : *named) {
      MetricsFigures::Battery out;
      out.battery = b.supply;
      // The record keeps 0 where the supply gives no figure; a real 0 joules
      // or watts cannot be told from that and is left out with it.
      if (std::isfinite(b.battery.state_of_charge)) out.charge_ratio = shortest(b.battery.state_of_charge);
      out.energy_joules = positive(b.battery.energy);
      out.energy_full_joules = positive(b.battery.energy_full);
      out.power_watts = positive(b.battery.energy_rate);
      out.voltage_volts = positive(b.battery.voltage);
      m.batteries.push_back(std::move(out));
    }
  }
}

void MetricsReader::State::read_gpus(MetricsFigures& m) {
  if (!adapters.refresh()) return;
  std::vector<std::string> slots;
  for (const PciDisplayDevice& d : adapters.devices()) slots.push_back(d.address);
  const std::vector<GpuReadings> readings = gpu.read(slots);
  for (const std::string& slot : gpu.missing()) adapters.forget(slot);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (std::find(gpu.missing().begin(), gpu.missing().end(), slots[i]) != gpu.missing().end()) continue;
    const GpuReadings& r = readings[i];
    MetricsFigures::Gpu g;
    g.adapter = slots[i];
    g.driver = r.driver;
    if (r.load) g.busy_ratio = *r.load / 100.0;
    g.memory_used_bytes = r.memory_used;
    g.memory_total_bytes = r.memory_total;
    if (r.clock) g.clock_hertz = *r.clock * 1e6;
    g.temperature_celsius = r.temperature;
    g.power_watts = r.power;
    m.gpus.push_back(std::move(g));
  }
}

void MetricsReader::State::read_processes(MetricsFigures& m, const std::optional<std::string>& stat) {
  if (const auto loadavg = read_machine_file(roots.proc / "loadavg", kAttributeLimit)) {
    m.threads = threads_of_loadavg(*loadavg);
  }
  // Walking /proc is most of a reading's cost at thousands of processes, so
  // it is walked only when a task was started (every new process or thread
  // counts in "processes") or the tasks alive changed (an end). Both are
  // read before the walk: a change during it shows at the next reading.
  const std::optional<std::uint64_t> forks = stat ? forks_of_stat(*stat) : std::nullopt;
  if (forks && m.threads && last_count && last_count->forks == *forks && last_count->threads == *m.threads) {
    m.processes = last_count->processes;
  } else {
    // Counting needs only the folder's names: no process file is opened.
    m.processes = count_processes(roots.proc);
    last_count.reset();
    if (forks && m.threads && m.processes) last_count = Count{*forks, *m.threads, *m.processes};
  }
  if (!table) return;
  ProcessRefreshKind figures;
  figures.disk_usage = figures.cmd = figures.environ = figures.cwd = figures.root = figures.exe = figures.user = false;
  table->refresh(figures);
  ++table_reads;
  TopProcesses top(options.top_processes);
  for (const auto& [pid, entry] : table->entries()) top.offer(entry);
  for (ProcessSummary& row : top.take()) {
    MetricsFigures::Process p;
    p.name = std::move(row.name);
    p.pid = row.pid;
    p.resident_bytes = row.memory;
    // The table's first refresh has no interval to measure over.
    if (table_reads > 1) p.cpu_ratio = shortest(row.cpu_usage / 100.0f);
    m.top_processes.push_back(std::move(p));
  }
}

MetricsReader::MetricsReader(MachineRoots roots, MetricsOptions options)
    : state_(std::make_unique<State>(std::move(roots), std::move(options))) {}

MetricsReader::~MetricsReader() = default;

MetricsFigures MetricsReader::read() {
  MetricsFigures m;
  const auto stat = read_machine_file(state_->roots.proc / "stat", kTableLimit);
  state_->read_cpus(m, stat);
  state_->read_memory(m);
  state_->read_devices(m);
  state_->read_sensors(m);
  state_->read_gpus(m);
  state_->read_processes(m, stat);
  return m;
}

}  // namespace orbel
