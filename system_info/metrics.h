// The machine's figures as metrics for the tools that watch many machines:
// a plain struct of figures and the text that exposes them, in OpenMetrics
// or in Prometheus' older text format (what node_exporter's textfile
// collector reads). Filling the struct is metrics_reader.h's; nothing here
// reads the machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbel {

// What the figures are; a figure the machine does not report is empty (or
// its list has no entry) and its series is left out.
struct MetricsFigures {
  // user nice system idle iowait irq softirq steal, as /proc/stat orders them.
  static constexpr std::array<const char*, 8> kCpuModes = {"user", "nice", "system", "idle",
                                                           "iowait", "irq", "softirq", "steal"};
  struct Cpu {
    unsigned cpu = 0;  // the kernel's number
    std::array<std::optional<double>, 8> seconds;  // by kCpuModes
    std::optional<double> busy_ratio;  // 0..1 since the reading before; none in a first reading
  };
  struct DeviceBytes {
    std::string device;
    std::uint64_t in = 0;   // read, received
    std::uint64_t out = 0;  // written, transmitted
  };
  struct Temperature {
    std::string sensor;
    double celsius = 0;
  };
  struct Fan {
    std::string chip;
    std::string fan;
    double rpm = 0;
  };
  struct Battery {
    std::string battery;  // the supply's name, "BAT0"
    std::optional<double> charge_ratio;
    std::optional<double> energy_joules;
    std::optional<double> energy_full_joules;
    std::optional<double> power_watts;
    std::optional<double> voltage_volts;
  };
  struct Gpu {
    std::string adapter;  // PCI slot, "0000:03:00.0"
    std::optional<std::string> driver;
    std::optional<double> busy_ratio;
    std::optional<std::uint64_t> memory_used_bytes;
    std::optional<std::uint64_t> memory_total_bytes;
    std::optional<double> clock_hertz;
    std::optional<double> temperature_celsius;
    std::optional<double> power_watts;
  };
  struct Process {
    std::string name;
    std::uint32_t pid = 0;
    std::uint64_t resident_bytes = 0;
    std::optional<double> cpu_ratio;  // of one logical processor, since the reading before
  };

  std::vector<Cpu> cpus;
  std::optional<std::uint64_t> memory_total_bytes;
  std::optional<std::uint64_t> memory_available_bytes;
  std::optional<std::uint64_t> swap_total_bytes;
  std::optional<std::uint64_t> swap_free_bytes;
  std::vector<DeviceBytes> disks;     // in: read, out: written
  std::vector<DeviceBytes> networks;  // in: received, out: transmitted
  std::vector<Temperature> temperatures;
  std::vector<Fan> fans;
  std::vector<Battery> batteries;
  std::vector<Gpu> gpus;
  std::optional<std::uint64_t> processes;
  std::optional<std::uint64_t> threads;
  std::vector<Process> top_processes;  // only when asked for
  struct Unit {
    std::string unit;  // systemd's name, "ssh.service"
    std::optional<double> cpu_seconds;
    std::optional<std::uint64_t> memory_bytes;
    std::optional<std::uint64_t> tasks;
  };
  std::vector<Unit> units;  // only when asked for
};

enum class MetricsFormat {
  // OpenMetrics 1.0 text: # TYPE, # UNIT and # HELP of each family, counters'
  // samples named <family>_total, "# EOF" last.
  OpenMetrics,
  // Prometheus' text format 0.0.4, which node_exporter's textfile collector
  // and promtool read: # HELP and # TYPE under the samples' own names, no
  // units line, no end line.
  Prometheus,
};

// The figures as exposition text. Families with no series are left out;
// label values are UTF-8 (invalid bytes replaced) with backslash, double
// quote and newline escaped.
std::string metrics_text(const MetricsFigures& figures, MetricsFormat format);

// A label value as the text formats write it between double quotes.
std::string escaped_label_value(const std::string& value);

}  // namespace orbel
