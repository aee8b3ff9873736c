/*
 * Turns an already filled set of machine figures into exposition text, in either of two formats.
 * One function walks the figures in a fixed order, opening a metric family and then offering it a
 * sample per device, processor or process. A small writer holds the current family and the growing
 * text, and puts out the family's header lines only when a sample is really written. Absent and
 * non-finite values are dropped before that point, so optional figures can be passed on without a
 * check. The family must be set before its samples, and the text is taken once, at the end.
 */
#include "metrics.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "utf8.h"

namespace orbel {

namespace {

enum class Kind { Counter, Gauge };

// A family's name holds its unit as its last word, as both formats ask;
// a counter's samples add "_total".
struct Family {
  // These are views, and the writer keeps its copy of the Family until the next one is set, so the
  // text behind them must live that long. String literals do.
  std::string_view name;
  Kind kind;
  std::string_view unit;  // empty: none
  std::string_view help;
};

using Label = std::pair<std::string_view, std::string_view>;

// Collects the text in out_. The public sample() overloads format or drop a value, and what is
// left goes through write_sample(), the one place that triggers the header.
class Exposition {
 public:
  explicit Exposition(MetricsFormat format) : format_(format) {}

  // The family of the samples that follow; its lines are written with the
  // first of them, so a family the machine has nothing for leaves no trace.
  void family(const Family& f) {
    family_ = f;
    // Without this reset the new family's samples would follow the previous family's header with
    // none of their own.
    announced_ = false;
  }

  void sample(std::initializer_list<Label> labels, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write_sample(labels, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void sample(std::initializer_list<Label> labels, double value) {
    // Returning before write_sample() matters: a family whose values are all NaN or infinite gets
    // no header either.
    if (!std::isfinite(value)) return;
    // Whole figures as whole numbers ("2400000000", not "2.4e+09").
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
      // Below 1e15 a double holds whole numbers exactly and the cast fits a long long. 1e15 itself
      // fails the test and takes the path below. Negative zero comes out as "0".
      char whole[24];
      const auto end = std::to_chars(whole, whole + sizeof whole, static_cast<long long>(value)).ptr;
      write_sample(labels, std::string_view(whole, static_cast<std::size_t>(end - whole)));
      return;
    }
    // to_chars without a precision gives the shortest text that reads back as the same double,
    // 0.25 as "0.25", and ignores the locale, so the decimal point never becomes a comma.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write_sample(labels, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // The type held by the optional picks the overload: byte counts stay integers and are exact
  // beyond the range of a double. An empty optional writes nothing.
  template <typename T>
  void sample(std::initializer_list<Label> labels, const std::optional<T>& value) {
    if (value) sample(labels, *value);
  }

  std::string take() {
    // The end line is added even when no sample was written, so an empty set of figures still
    // gives a complete OpenMetrics text. out_ is moved from, so the writer is finished after this
    // call.
    if (format_ == MetricsFormat::OpenMetrics) out_ += "# EOF\n";
    return std::move(out_);
  }

 private:
  // The two formats name a counter differently in its header. For orbel_cpu_seconds, OpenMetrics
  // announces "orbel_cpu_seconds" and Prometheus "orbel_cpu_seconds_total", while the sample lines
  // carry "_total" in both.
  void announce() {
    announced_ = true;
    const bool counter = family_.kind == Kind::Counter;
    const std::string_view type = counter ? "counter" : "gauge";
    if (format_ == MetricsFormat::OpenMetrics) {
      line("# TYPE ", family_.name, "", type);
      if (!family_.unit.empty()) line("# UNIT ", family_.name, "", family_.unit);
      line("# HELP ", family_.name, "", family_.help);
    } else {
      const std::string_view suffix = counter ? "_total" : "";
      line("# HELP ", family_.name, suffix, family_.help);
      line("# TYPE ", family_.name, suffix, type);
    }
  }

  // `start` brings its own trailing blank; the name and suffix are joined without one.
  void line(std::string_view start, std::string_view name, std::string_view suffix, std::string_view rest) {
    out_ += start;
    out_ += name;
    out_ += suffix;
    out_ += ' ';
    out_ += rest;
    out_ += '\n';
  }

  void write_sample(std::initializer_list<Label> labels, std::string_view value) {
    if (!announced_) announce();
    out_ += family_.name;
    if (family_.kind == Kind::Counter) out_ += "_total";
    // No labels means no braces at all, as in "orbel_threads 812".
    if (labels.size() != 0) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, text] : labels) {
        if (!first) out_ += ',';
        first = false;
        out_ += key;
        out_ += "=\"";
        // Only the values are escaped. Keys are written as given, so they must already be valid
        // label names.
        out_ += escaped_label_value(std::string(text));
        out_ += '"';
      }
      out_ += '}';
    }
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }

  MetricsFormat format_;
  Family family_{};
  bool announced_ = false;
  std::string out_;
};

std::string decimal(std::uint64_t n) { return std::to_string(n); }

}  // namespace

std::string escaped_label_value(const std::string& value) {
  // Invalid bytes are replaced first, so the loop sees valid UTF-8. It can then go byte by byte,
  // because the bytes of a multi-byte character are never equal to a backslash, quote or newline.
  const std::string text = utf8_lossy(value);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The loops run family by family, not device by device, because the formats want all samples of a
// family in one group. That is why the same list is walked again for each figure.
std::string metrics_text(const MetricsFigures& m, MetricsFormat format) {
  Exposition x(format);

  x.family({"orbel_cpu_seconds", Kind::Counter, "seconds",
            "Processor time spent in each mode since boot, per logical processor."});
  for (const auto& cpu : m.cpus) {
    const std::string id = decimal(cpu.cpu);
    // `mode` indexes both the seconds and kCpuModes, so the two arrays must keep the same length
    // and order.
    for (std::size_t mode = 0; mode < cpu.seconds.size(); ++mode) {
      x.sample({{"cpu", id}, {"mode", MetricsFigures::kCpuModes[mode]}}, cpu.seconds[mode]);
    }
  }
  x.family({"orbel_cpu_busy_ratio", Kind::Gauge, "ratio",
            "Share of the last interval a logical processor was busy (all modes but idle and iowait)."});
  // The label only views the string made by decimal(). That temporary lasts until the end of the
  // full expression, which covers the call.
  for (const auto& cpu : m.cpus) x.sample({{"cpu", decimal(cpu.cpu)}}, cpu.busy_ratio);

  x.family({"orbel_memory_total_bytes", Kind::Gauge, "bytes", "Installed memory (MemTotal)."});
  x.sample({}, m.memory_total_bytes);
  x.family({"orbel_memory_available_bytes", Kind::Gauge, "bytes",
            "Memory available for new allocations (MemAvailable)."});
  x.sample({}, m.memory_available_bytes);
  x.family({"orbel_memory_used_bytes", Kind::Gauge, "bytes", "Installed memory less the available memory."});
  // Both figures are needed, else the series is left out. The comparison keeps the unsigned
  // subtraction from wrapping: total 100 with available 120 gives 0, not a number near 2^64.
  if (m.memory_total_bytes && m.memory_available_bytes) {
    x.sample({}, *m.memory_total_bytes > *m.memory_available_bytes ? *m.memory_total_bytes - *m.memory_available_bytes
                                                                   : std::uint64_t{0});
  }
  x.family({"orbel_swap_total_bytes", Kind::Gauge, "bytes", "Swap space (SwapTotal)."});
  x.sample({}, m.swap_total_bytes);
  x.family({"orbel_swap_used_bytes", Kind::Gauge, "bytes", "Swap space in use (SwapTotal less SwapFree)."});
  if (m.swap_total_bytes && m.swap_free_bytes) {
    x.sample({}, *m.swap_total_bytes > *m.swap_free_bytes ? *m.swap_total_bytes - *m.swap_free_bytes
                                                          : std::uint64_t{0});
  }

  x.family({"orbel_disk_read_bytes", Kind::Counter, "bytes", "Bytes read from a whole disk since boot."});
  // These counts are not optional, so a device with 0 bytes still gets its sample.
  for (const auto& d : m.disks) x.sample({{"device", d.device}}, d.in);
  x.family({"orbel_disk_written_bytes", Kind::Counter, "bytes", "Bytes written to a whole disk since boot."});
  for (const auto& d : m.disks) x.sample({{"device", d.device}}, d.out);
  x.family({"orbel_network_received_bytes", Kind::Counter, "bytes", "Bytes received by a network interface."});
  for (const auto& n : m.networks) x.sample({{"device", n.device}}, n.in);
  x.family({"orbel_network_transmitted_bytes", Kind::Counter, "bytes", "Bytes sent by a network interface."});
  for (const auto& n : m.networks) x.sample({{"device", n.device}}, n.out);

  x.family({"orbel_temperature_celsius", Kind::Gauge, "celsius", "Temperature of a sensor."});
  for (const auto& t : m.temperatures) x.sample({{"sensor", t.sensor}}, t.celsius);
  x.family({"orbel_fan_rpm", Kind::Gauge, "rpm", "Speed of a fan in revolutions a minute."});
  for (const auto& f : m.fans) x.sample({{"chip", f.chip}, {"fan", f.fan}}, f.rpm);

  // The pointer to member names which figure to read, so each call writes one family across all
  // batteries, skipping those that lack it.
  const auto per_battery = [&](const Family& f, std::optional<double> MetricsFigures::Battery::*figure) {
    x.family(f);
    for (const auto& b : m.batteries) x.sample({{"battery", b.battery}}, b.*figure);
  };
  using Battery = MetricsFigures::Battery;
  per_battery({"orbel_battery_charge_ratio", Kind::Gauge, "ratio", "Charge of a battery, 0 empty to 1 full."},
              &Battery::charge_ratio);
  per_battery({"orbel_battery_energy_joules", Kind::Gauge, "joules", "Energy a battery holds."},
              &Battery::energy_joules);
  per_battery({"orbel_battery_energy_full_joules", Kind::Gauge, "joules", "Energy a battery holds when full."},
              &Battery::energy_full_joules);
  per_battery({"orbel_battery_power_watts", Kind::Gauge, "watts",
               "Power flowing into or out of a battery."},
              &Battery::power_watts);
  per_battery({"orbel_battery_voltage_volts", Kind::Gauge, "volts", "Voltage of a battery."},
              &Battery::voltage_volts);

  x.family({"orbel_gpu_info", Kind::Gauge, "", "A display adapter and its driver; the value is always 1."});
  for (const auto& g : m.gpus) {
    // The type is spelled out because a plain 1 would be ambiguous between the integer and double
    // overloads.
    if (g.driver) x.sample({{"adapter", g.adapter}, {"driver", *g.driver}}, std::uint64_t{1});
  }
  // `figure` is auto since the GPU figures are a mix of optional doubles and optional integers,
  // which are different pointer types.
  const auto per_gpu = [&](const Family& f, const auto figure) {
    x.family(f);
    for (const auto& g : m.gpus) x.sample({{"adapter", g.adapter}}, g.*figure);
  };
  using Gpu = MetricsFigures::Gpu;
  per_gpu({"orbel_gpu_busy_ratio", Kind::Gauge, "ratio", "Share of time a display adapter was busy."},
          &Gpu::busy_ratio);
  per_gpu({"orbel_gpu_memory_used_bytes", Kind::Gauge, "bytes", "Video memory in use."}, &Gpu::memory_used_bytes);
  per_gpu({"orbel_gpu_memory_total_bytes", Kind::Gauge, "bytes", "Video memory of a display adapter."},
          &Gpu::memory_total_bytes);
  per_gpu({"orbel_gpu_clock_hertz", Kind::Gauge, "hertz", "Current graphics clock of a display adapter."},
          &Gpu::clock_hertz);
  per_gpu({"orbel_gpu_temperature_celsius", Kind::Gauge, "celsius", "Temperature of a display adapter."},
          &Gpu::temperature_celsius);
  per_gpu({"orbel_gpu_power_watts", Kind::Gauge, "watts", "Power drawn by a display adapter."}, &Gpu::power_watts);

  x.family({"orbel_processes", Kind::Gauge, "", "Processes on the machine, kernel threads included."});
  x.sample({}, m.processes);
  x.family({"orbel_threads", Kind::Gauge, "", "Threads on the machine, every process's and the kernel's."});
  x.sample({}, m.threads);

  x.family({"orbel_process_resident_memory_bytes", Kind::Gauge, "bytes",
            "Resident memory of one of the processes holding the most."});
  // The pid label keeps two processes of the same name apart; without it their series would be
  // duplicates.
  for (const auto& p : m.top_processes) x.sample({{"name", p.name}, {"pid", decimal(p.pid)}}, p.resident_bytes);
  x.family({"orbel_process_cpu_ratio", Kind::Gauge, "ratio",
            "Processor use of one of those processes over the last interval, 1 being one logical processor."});
  // The ratio is relative to one logical processor, so a process keeping two and a half of them
  // busy shows 2.5.
  for (const auto& p : m.top_processes) x.sample({{"name", p.name}, {"pid", decimal(p.pid)}}, p.cpu_ratio);

  x.family({"orbel_unit_cpu_seconds", Kind::Counter, "seconds",
            "Processor time used by a systemd unit's processes, from its cgroup."});
  for (const auto& u : m.units) x.sample({{"unit", u.unit}}, u.cpu_seconds);
  x.family({"orbel_unit_memory_bytes", Kind::Gauge, "bytes", "Memory charged to a systemd unit's cgroup."});
  for (const auto& u : m.units) x.sample({{"unit", u.unit}}, u.memory_bytes);
  x.family({"orbel_unit_tasks", Kind::Gauge, "", "Tasks in a systemd unit's cgroup."});
  for (const auto& u : m.units) x.sample({{"unit", u.unit}}, u.tasks);

  return x.take();
}

}  // namespace orbel
