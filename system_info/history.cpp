#include "history.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cpu_stat.h"
#include "cpu_temperature.h"
#include "diskstats.h"
#include "gpu_readings.h"
#include "json_writer.h"
#include "machine_file.h"
#include "meminfo.h"
#include "network.h"
#include "pci_display.h"

namespace orbel {

// --- The ring ----------------------------------------------------------------

HistoryRing::HistoryRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  slots_.reserve(capacity_);
}

void HistoryRing::push(HistorySample sample) {
  if (slots_.size() < capacity_) {
    slots_.push_back(std::move(sample));
    ++size_;
    return;
  }
  slots_[start_] = std::move(sample);
  start_ = (start_ + 1) % capacity_;
}

std::uint64_t HistoryRing::newest_seq() const {
  if (size_ == 0) return 0;
  return slots_[(start_ + size_ - 1) % capacity_].seq;
}

void HistoryRing::visit_after(std::optional<std::uint64_t> after,
                              const std::function<void(const HistorySample&)>& visit) const {
  // Nothing, or a number from the future: every kept sample.
  const std::uint64_t newest = newest_seq();
  const std::uint64_t from = after && *after <= newest ? *after : 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const HistorySample& s = slots_[(start_ + i) % capacity_];
    if (s.seq > from) visit(s);
  }
}

std::size_t HistoryRing::memory_bytes() const {
  std::size_t bytes = sizeof *this + slots_.capacity() * sizeof(HistorySample);
  for (const HistorySample& s : slots_) bytes += s.per_cpu.capacity() * sizeof(Permille);
  return bytes;
}

namespace {

void share(JsonWriter& json, Permille value) {
  if (value == kNoShare) {
    json.null();
  } else {
    json.number(static_cast<double>(value) / 10.0);
  }
}

// Tenths of a degree or of a percent are all a graph shows; a float's own
// digits ("45.29999923706055") are noise.
std::optional<double> tenths(const std::optional<float>& value) {
  if (!value) return std::nullopt;
  return std::round(static_cast<double>(*value) * 10.0) / 10.0;
}

void write_sample(JsonWriter& json, const HistorySample& s) {
  json.begin_object();
  json.field("seq", s.seq);
  json.field("time", s.time);
  json.key("cpu");
  json.begin_object();
  json.key("total");
  share(json, s.cpu_total);
  json.key("per_cpu");
  json.begin_array();
  for (const Permille p : s.per_cpu) share(json, p);
  json.end_array();
  json.end_object();
  // The figures that come in twos: an object of two members each.
  const auto two = [&json](std::string_view key, std::string_view first, const auto& a, std::string_view second,
                           const auto& b) {
    json.key(key);
    json.begin_object();
    json.field(first, a);
    json.field(second, b);
    json.end_object();
  };
  two("memory", "used", s.memory_used, "total", s.memory_total);
  two("swap", "used", s.swap_used, "total", s.swap_total);
  two("network", "received", s.received, "sent", s.sent);
  two("disk", "read", s.read, "written", s.written);
  two("gpu", "usage", tenths(s.gpu_usage), "memory_used", s.gpu_memory_used);
  json.field("temperature", tenths(s.temperature));
  json.end_object();
}

}  // namespace

std::string history_json(const HistoryRing& ring, std::optional<std::uint64_t> after) {
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.field("next", ring.newest_seq());
  json.key("samples");
  json.begin_array();
  ring.visit_after(after, [&json](const HistorySample& s) { write_sample(json, s); });
  json.end_array();
  json.end_object();
  return out;
}

HistoryTime system_history_time() {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::steady_clock::now().time_since_epoch(),
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count())};
}

// --- The sampler -------------------------------------------------------------

namespace {

Permille permille(float percent) {
  if (!std::isfinite(percent)) return kNoShare;
  return static_cast<Permille>(std::lround(std::clamp(percent, 0.0f, 100.0f) * 10.0f));
}

// Counters of one thing (an interface, a disk) by name, and the bytes a
// second they moved since the reading before. Only what is there in both
// readings counts; a counter that went back (a driver reloaded) moved 0.
class Rates {
 public:
  struct Moved {
    std::optional<double> first;
    std::optional<double> second;
  };

  void add(const std::string& name, std::uint64_t first, std::uint64_t second) {
    now_.emplace(name, std::make_pair(first, second));
  }

  // `seconds`: since the reading before; none for the first reading.
  Moved take(std::optional<double> seconds) {
    Moved moved;
    if (seconds && *seconds > 0) {
      double first = 0;
      double second = 0;
      for (const auto& [name, counters] : now_) {
        const auto it = before_.find(name);
        if (it == before_.end()) continue;
        if (counters.first >= it->second.first) first += static_cast<double>(counters.first - it->second.first);
        if (counters.second >= it->second.second) second += static_cast<double>(counters.second - it->second.second);
      }
      moved.first = std::round(first / *seconds);
      moved.second = std::round(second / *seconds);
    }
    before_ = std::move(now_);
    now_.clear();
    return moved;
  }

 private:
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> before_;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> now_;
};

}  // namespace

struct HistorySampler::State {
  State(HistorySources s, HistoryClock c)
      : sources(std::move(s)),
        clock(std::move(c)),
        disks(sources.machine.sys),
        adapters(sources.devices.sys),
        gpu(sources.devices, sources.nvml_library, GpuFigures::LoadAndMemory),
        temperature(sources.devices) {}

  void take_sample();
  void read_cpu(HistorySample& out);
  void read_gpu(HistorySample& out);
  void run();

  const HistorySources sources;
  const HistoryClock clock;

  // One sample at a time; everything down to the ring is the sampling's own.
  std::mutex sampling;
  std::optional<std::chrono::nanoseconds> last_time;
  std::vector<CpuTimes> cpu_before;  // by kernel number
  MemoryFigures memory;
  Rates network;
  Rates disk;
  WholeDisks disks;
  PciDisplayAdapters adapters;
  GpuReadingsReader gpu;
  CpuTemperatureReader temperature;
  std::uint64_t next_seq = 1;

  // The ring, held only to push or to answer.
  mutable std::mutex ring_mutex;
  HistoryRing ring;

  // The thread.
  mutable std::mutex thread_mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool ended = false;
};

void HistorySampler::State::read_cpu(HistorySample& out) {
  const auto stat = read_machine_file(sources.machine.proc / "stat", kTableLimit);
  std::vector<CpuTimes> now = stat ? parse_cpu_lines(*stat) : std::vector<CpuTimes>{};
  std::sort(now.begin(), now.end(), [](const CpuTimes& a, const CpuTimes& b) { return a.id < b.id; });
  now.erase(std::unique(now.begin(), now.end(), [](const CpuTimes& a, const CpuTimes& b) { return a.id == b.id; }),
            now.end());
  out.per_cpu.assign(now.size(), kNoShare);
  CpuTimes total_before;
  CpuTimes total_now;
  bool any = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Processors match by their kernel number: one brought online since has
    // nothing to compare with.
    const auto it = std::lower_bound(cpu_before.begin(), cpu_before.end(), now[i].id,
                                     [](const CpuTimes& t, unsigned id) { return t.id < id; });
    if (it == cpu_before.end() || it->id != now[i].id) continue;
    out.per_cpu[i] = permille(usage_between(*it, now[i], NAN));
    total_before.busy += it->busy;
    total_before.idle += it->idle;
    total_now.busy += now[i].busy;
    total_now.idle += now[i].idle;
    any = true;
  }
  if (any) out.cpu_total = permille(usage_between(total_before, total_now, NAN));
  cpu_before = std::move(now);
}

// The adapter the graphics panel shows; a sleeping one is not woken (the
// reader leaves its figures empty).
void HistorySampler::State::read_gpu(HistorySample& out) {
  if (!adapters.refresh()) return;
  const PciDisplayDevice* primary = adapters.primary();
  if (primary == nullptr) return;
  const std::vector<GpuReadings> readings = gpu.read({primary->address});
  for (const std::string& slot : gpu.missing()) adapters.forget(slot);
  if (readings.empty()) return;
  if (readings.front().load) out.gpu_usage = static_cast<float>(*readings.front().load);
  out.gpu_memory_used = readings.front().memory_used;
}

void HistorySampler::State::take_sample() {
  const std::lock_guard hold(sampling);
  const HistoryTime time = clock();
  std::optional<double> seconds;
  if (last_time) seconds = std::chrono::duration<double>(time.monotonic - *last_time).count();
  last_time = time.monotonic;

  HistorySample s;
  s.time = time.unix_ms;
  read_cpu(s);
  refresh_memory(memory, sources.machine);
  s.memory_total = memory.total;
  s.memory_used = memory.used();
  s.swap_total = memory.swap_total;
  s.swap_used = memory.swap_used;

  for (const NetworkEntry& n : list_interfaces(sources.machine)) {
    network.add(n.interface_name, n.total_received, n.total_transmitted);
  }
  const Rates::Moved net = network.take(seconds);
  s.received = net.first;
  s.sent = net.second;

  if (const auto text = read_machine_file(sources.machine.proc / "diskstats", kTableLimit)) {
    for (const DiskCounters& d : disks.keep_whole(parse_diskstats(*text))) disk.add(d.name, d.read_bytes, d.written_bytes);
  }
  const Rates::Moved io = disk.take(seconds);
  s.read = io.first;
  s.written = io.second;

  read_gpu(s);
  const TemperatureResult celsius_or_why = temperature.read();
  if (const auto* celsius = std::get_if<float>(&celsius_or_why); celsius != nullptr && std::isfinite(*celsius)) {
    s.temperature = *celsius;
  }

  s.seq = next_seq++;
  const std::lock_guard keep(ring_mutex);
  ring.push(std::move(s));
}

void HistorySampler::State::run() {
  pthread_setname_np(pthread_self(), "orbel-history");
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    take_sample();
    // Each second from the start; after a stall (a suspended machine) the
    // next sample is a second from now, not a burst to catch up.
    next += std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    if (next <= now) next = now + std::chrono::seconds(1);
    std::unique_lock lock(thread_mutex);
    if (wake.wait_until(lock, next, [this] { return stopping; })) break;
  }
  const std::lock_guard lock(thread_mutex);
  ended = true;
  wake.notify_all();
}

HistorySampler::HistorySampler(HistorySources sources, HistoryClock clock)
    : state_(std::make_shared<State>(std::move(sources), std::move(clock))) {}

HistorySampler::~HistorySampler() {
  std::unique_lock lock(state_->thread_mutex);
  if (!thread_.joinable()) return;
  state_->stopping = true;
  state_->wake.notify_all();
  const bool ended = state_->wake.wait_for(lock, kStopGrace, [this] { return state_->ended; });
  lock.unlock();
  // The thread holds the state too: one that does not end in time finishes
  // its sample on a state nobody else uses and then ends.
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void HistorySampler::sample() { state_->take_sample(); }

void HistorySampler::start() {
  const std::lock_guard lock(state_->thread_mutex);
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([state = state_] { state->run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the history stays empty rather than the program
    // failing; each answer then says so by its empty list.
  }
}

bool HistorySampler::running() const {
  const std::lock_guard lock(state_->thread_mutex);
  return thread_.joinable() && !state_->ended;
}

std::string HistorySampler::answer(std::optional<std::uint64_t> after) const {
  const std::lock_guard hold(state_->ring_mutex);
  return history_json(state_->ring, after);
}

HistoryRing HistorySampler::ring() const {
  const std::lock_guard hold(state_->ring_mutex);
  return state_->ring;
}

}  // namespace orbel
