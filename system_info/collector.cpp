#include "collector.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "cpu_temperature.h"
#include "devices.h"
#include "diskstats.h"
#include "gpu_info.h"
#include "machine_file.h"
#include "network.h"
#include "read_lane.h"
#include "top_processes.h"

namespace orbel {

const FrameProcess* Frame::find(std::uint32_t pid) const {
  const auto it = std::lower_bound(processes.begin(), processes.end(), pid,
                                   [](const FrameProcess& p, std::uint32_t id) { return p.entry.pid < id; });
  return it != processes.end() && it->entry.pid == pid ? &*it : nullptr;
}

namespace {

using Steady = std::chrono::steady_clock;

// Counters of each thing (an interface, a disk) by name, and the bytes a
// second each moved since the reading before, and all of them together.
// Only what is there in both readings counts; a counter that went back (a
// driver reloaded) moved 0. A name seen anew, or under another identity (a
// disk's numbers, an interface's address), is a new series.
class Rates {
 public:
  struct Counters {
    std::uint64_t first = 0, second = 0;
    std::optional<std::uint64_t> busy_ms;
    std::string identity;
  };
  struct One {
    std::string name;
    std::uint64_t id = 0;
    std::optional<double> first, second, busy;
  };
  struct Moved {
    std::optional<double> first;
    std::optional<double> second;
    std::vector<One> each;  // by name
  };

  explicit Rates(std::uint64_t* next_id) : next_id_(next_id) {}

  void add(const std::string& name, Counters counters) { now_.insert_or_assign(name, std::move(counters)); }

  // `at`: when these counters were read. Rates are over the span between
  // this reading and the one before, not between frames: the reads before
  // them (the process walk) take a varying share of each second.
  Moved take(std::chrono::nanoseconds at) {
    std::optional<double> seconds;
    if (read_at_) seconds = std::chrono::duration<double>(at - *read_at_).count();
    read_at_ = at;
    Moved moved;
    const bool timed = seconds && *seconds > 0;
    double first = 0;
    double second = 0;
    std::map<std::string, Known> known;
    for (const auto& [name, counters] : now_) {
      One one;
      one.name = name;
      const auto it = before_.find(name);
      const bool same = it != before_.end() && it->second.counters.identity == counters.identity;
      one.id = same ? it->second.id : (*next_id_)++;
      if (same && timed) {
        const Counters& was = it->second.counters;
        const double a = counters.first >= was.first ? static_cast<double>(counters.first - was.first) : 0.0;
        const double b = counters.second >= was.second ? static_cast<double>(counters.second - was.second) : 0.0;
        first += a;
        second += b;
        one.first = std::round(a / *seconds);
        one.second = std::round(b / *seconds);
        if (counters.busy_ms && was.busy_ms) {
          const double ms = *counters.busy_ms >= *was.busy_ms ? static_cast<double>(*counters.busy_ms - *was.busy_ms) : 0.0;
          one.busy = std::min(100.0, std::round(ms / (*seconds * 10.0) * 10.0) / 10.0);
        }
      }
      known.emplace(name, Known{counters, one.id});
      moved.each.push_back(std::move(one));
    }
    if (timed) {
      moved.first = std::round(first / *seconds);
      moved.second = std::round(second / *seconds);
    }
    before_ = std::move(known);
    now_.clear();
    return moved;
  }

 private:
  struct Known {
    Counters counters;
    std::uint64_t id = 0;
  };
  std::uint64_t* next_id_;
  std::optional<std::chrono::nanoseconds> read_at_;
  std::map<std::string, Known> before_;
  std::map<std::string, Counters> now_;
};

// What the device readers gave last: a stuck reading leaves these as they were.
struct DeviceFigures {
  std::optional<CommandAnswer> gpu_info;
  std::optional<double> gpu_load;
  std::optional<std::uint64_t> gpu_memory_used;
  std::vector<GpuInfoSource::Adapter> adapters;
  TemperatureResult temperature = std::string(kNoCpuTemperature);
  std::optional<CommandAnswer> cpu_readings;
};

// The adapters, the temperature and the fan, read on the lane: a sysfs
// attribute or a driver's library that blocks holds one lane thread, never
// the collector. One reading at a time (the lane runs one per key).
struct Devices {
  Devices(const MachineRoots& roots, std::optional<std::string> nvml)
      : gpu(roots, std::move(nvml)), temperature(roots), cpu(roots) {}

  GpuInfoSource gpu;
  CpuTemperatureReader temperature;
  CpuReadingsSource cpu;

  std::mutex mutex;  // guards `last`
  DeviceFigures last;

  void read(bool adapters, bool cpu_readings) {
    GpuInfoSource::Second second = gpu.read(adapters);
    TemperatureResult celsius = temperature.read();
    std::optional<CommandAnswer> readings;
    if (cpu_readings) readings = cpu.answer();
    const std::lock_guard lock(mutex);
    if (second.answer) last.gpu_info = std::move(second.answer);
    else if (!adapters) last.gpu_info.reset();
    last.gpu_load = second.primary_load;
    last.gpu_memory_used = second.primary_memory_used;
    last.adapters = std::move(second.adapters);
    last.temperature = std::move(celsius);
    if (readings) last.cpu_readings = std::move(readings);
  }

  DeviceFigures figures() {
    const std::lock_guard lock(mutex);
    return last;
  }
};

float mean_share(const std::vector<ProcessorEntry>& cpus, bool* any) {
  double sum = 0;
  std::size_t n = 0;
  for (const ProcessorEntry& c : cpus) {
    if (!std::isfinite(c.cpu_usage)) continue;
    sum += c.cpu_usage;
    ++n;
  }
  *any = n > 0;
  return n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
}

}  // namespace

struct Collector::State {
  State(CollectorSources s, Clock c)
      : machine(std::move(s.machine)),
        roots(std::move(s.machine_roots)),
        clock(std::move(c)),
        network(&next_series),
        disk(&next_series),
        disks(roots ? roots->sys : std::filesystem::path()),
        devices(s.devices ? std::make_shared<Devices>(*s.devices, std::move(s.nvml_library)) : nullptr),
        device_facts(roots),
        latest(std::make_shared<const Frame>()) {}

  // Reads one frame with what is asked for now (plus `extra`) and publishes it.
  // `beat`: the frame of a second, which the history keeps; a frame read
  // early for a view just opened is published but not kept.
  void collect(unsigned extra, bool beat = true);
  unsigned demanded(Steady::time_point now);
  void read_processes(Frame& frame, unsigned needs);
  void read_gpus(Frame& frame, const DeviceFigures& figures);
  void read_rates(Frame& frame);
  void read_devices(Frame& frame, unsigned needs, Steady::time_point deadline);
  void publish(FramePtr frame);
  // Answers whoever has waited past their time with the latest frame.
  void expire();
  void run();

  std::unique_ptr<MachineProvider> machine;
  const std::optional<MachineRoots> roots;
  const Clock clock;

  // Only the thread that collects (one at a time) touches these.
  std::mutex collecting;
  std::optional<std::chrono::nanoseconds> last_time;
  std::uint64_t next_series = 1;  // the series ids of every kind of device
  Rates network;
  Rates disk;
  WholeDisks disks;
  std::shared_ptr<Devices> devices;
  DevicesSource device_facts;
  std::map<std::string, std::uint64_t> gpu_series;  // by slot, the adapters of the frame before
  std::uint64_t next_seq = 1;
  std::uint64_t next_sample = 1;  // the history's

  // Guarded by `mutex`: what was asked for, the latest frame, the waiting
  // answers, the thread.
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::array<std::optional<Steady::time_point>, kNeedBits> asked{};  // by Need bit
  std::map<std::uint32_t, Steady::time_point> io_pids;
  std::size_t top_rows = 0;
  std::optional<Steady::time_point> top_asked;
  FramePtr latest;
  struct Waiting {
    unsigned needs;
    std::uint64_t after_seq;
    Steady::time_point until;
    FrameAnswer answer;
  };
  std::vector<Waiting> waiting;
  std::map<std::string, std::uint64_t> seen;  // each_second: caller, seq last answered
  bool early = false;  // a frame is wanted before the next second
  bool new_waiter = false;  // the thread's wake time may have to come sooner
  bool thread_started = false;
  bool stopping = false;
  bool ended = false;

  // The ring, held only to push or to answer.
  mutable std::mutex ring_mutex;
  HistoryRing ring;
};

unsigned Collector::State::demanded(Steady::time_point now) {
  unsigned needs = 0;
  for (std::size_t bit = 0; bit < asked.size(); ++bit) {
    if (asked[bit] && now - *asked[bit] < kDemandWindow) needs |= 1u << bit;
  }
  return needs;
}

void Collector::State::read_processes(Frame& frame, unsigned needs) {
  MachineProvider& m = *machine;
  const bool table = (needs & kNeedProcesses) != 0;
  if (needs & kNeedProcessGroups) {
    m.read_process_list_texts_and_groups();
    frame.desktop_names = m.desktop_names();
  } else if (needs & kNeedProcessTexts) {
    m.read_process_list_texts();
  }
  if (needs & kNeedProcessDetails) m.read_process_details();

  // Transfers: every process, or the rows answers showed and the table's rows
  // with as many runners-up (a process moving up has a reading to differ from).
  std::vector<std::uint32_t> top_pids;
  std::size_t rows = 0;
  std::vector<std::uint32_t> io;
  {
    const std::lock_guard lock(mutex);
    const auto now = Steady::now();
    for (auto it = io_pids.begin(); it != io_pids.end();) {
      if (now - it->second >= kDemandWindow) {
        it = io_pids.erase(it);
      } else {
        io.push_back(it->first);
        ++it;
      }
    }
    if (top_asked && now - *top_asked < kDemandWindow) rows = top_rows;
  }
  // The rows shown have their state, priority and parent read anew; the
  // refresh sampled the rest.
  if (!io.empty()) m.read_process_rows(io);
  // The storage leaders: the transfers of the processes that ran in this
  // second (only they can have issued any; a lane round trip per process
  // each second would cost more than the whole walk). One that ran too
  // briefly to count a tick is read when it next does, its rate over the
  // time since its reading before.
  TopProcesses top(2 * rows);
  m.visit_processes([&](const ProcessEntry& p) {
    if (rows > 0) top.offer(p);
    if (!(needs & kNeedEveryIo) && p.cpu_usage > 0.0f) io.push_back(p.pid);
  });
  if (rows > 0) {
    for (const ProcessSummary& row : top.take()) top_pids.push_back(row.pid);
    m.read_process_rows(top_pids);
    io.insert(io.end(), top_pids.begin(), top_pids.end());
  }
  if (needs & kNeedEveryIo) {
    m.read_every_process_io();
  } else if (!io.empty()) {
    std::sort(io.begin(), io.end());
    io.erase(std::unique(io.begin(), io.end()), io.end());
    m.read_process_io(io);
  }

  // GPU use: the known holders (learnt a little at a time) and the table's
  // rows, one reading each a frame.
  std::vector<std::uint32_t> holders = m.gpu_holders();
  std::vector<std::uint32_t> gpu_pids = holders;
  if (needs & kNeedProcessGpu) frame.gpu_holders = std::move(holders);
  if (top_pids.size() > rows) top_pids.resize(rows);
  gpu_pids.insert(gpu_pids.end(), top_pids.begin(), top_pids.end());
  std::sort(gpu_pids.begin(), gpu_pids.end());
  gpu_pids.erase(std::unique(gpu_pids.begin(), gpu_pids.end()), gpu_pids.end());
  if (!gpu_pids.empty()) m.sample_process_gpu(gpu_pids);

  // The leaders of the second, kept while the table is walked.
  // Each keeps its own copy of the name: an entry lives only as long as the
  // visit that shows it (a machine may make its entries for the visit).
  struct Ranked {
    double value;
    std::uint32_t pid;
    std::uint64_t start_ticks;
    std::string name;
  };
  constexpr std::size_t kLeaders = FrameLeaders::kLeaders;
  std::array<std::vector<Ranked>, 4> ranked;  // cpu, memory, disk, gpu
  const auto offer = [&](std::size_t kind, double value, const ProcessEntry& entry, std::uint64_t start_ticks) {
    if (!(value > 0)) return;
    std::vector<Ranked>& list = ranked[kind];
    const auto later = [](const Ranked& a, const Ranked& b) {
      return a.value != b.value ? a.value > b.value : a.pid < b.pid;
    };
    Ranked r{value, entry.pid, start_ticks, {}};
    if (list.size() == kLeaders && !later(r, list.back())) return;
    r.name = entry.name;
    const auto at = std::upper_bound(list.begin(), list.end(), r, later);
    list.insert(at, std::move(r));
    if (list.size() > kLeaders) list.pop_back();
  };
  const double cpu_count = frame.cpus.empty() ? 1.0 : static_cast<double>(frame.cpus.size());
  const bool texts = (needs & kNeedProcessTexts) != 0;
  std::size_t count = 0;
  m.visit_process_list([&](const ProcessEntry& entry, const ProcessListFacts& facts) {
    ++count;
    ProcessGpu gpu;
    if (std::binary_search(gpu_pids.begin(), gpu_pids.end(), entry.pid)) gpu = m.process_gpu(entry.pid);
    if (frame.interval) offer(0, static_cast<double>(entry.cpu_usage) / cpu_count, entry, facts.start_ticks);
    offer(1, static_cast<double>(entry.memory), entry, facts.start_ticks);
    if (facts.storage_read_rate || facts.storage_written_rate) {
      offer(2, static_cast<double>(facts.storage_read_rate.value_or(0) + facts.storage_written_rate.value_or(0)), entry,
            facts.start_ticks);
    }
    if (gpu.usage) offer(3, *gpu.usage, entry, facts.start_ticks);
    if (!table) return;
    FrameProcess p;
    p.entry = entry;
    p.start_ticks = facts.start_ticks;
    if (texts) p.texts = facts.texts;
    p.read_rate = facts.read_rate;
    p.written_rate = facts.written_rate;
    p.storage_read_rate = facts.storage_read_rate;
    p.storage_written_rate = facts.storage_written_rate;
    p.nice = facts.nice;
    if (needs & kNeedProcessGroups) p.app = facts.app;
    p.gpu = gpu;
    frame.processes.push_back(std::move(p));
  });
  frame.process_count = count;
  std::vector<Leader>* lists[] = {&frame.leaders.cpu, &frame.leaders.memory, &frame.leaders.disk, &frame.leaders.gpu};
  for (std::size_t kind = 0; kind < ranked.size(); ++kind) {
    for (const Ranked& r : ranked[kind]) {
      double value = r.value;
      // Percents in hundredths, as the process figures are.
      if (kind == 0 || kind == 3) value = std::round(value * 100.0) / 100.0;
      lists[kind]->push_back({r.pid, r.start_ticks, r.name, value});
    }
  }
  // Frame::find looks processes up by pid; a machine may visit in any order.
  std::sort(frame.processes.begin(), frame.processes.end(),
            [](const FrameProcess& a, const FrameProcess& b) { return a.entry.pid < b.entry.pid; });
}

void Collector::State::read_gpus(Frame& frame, const DeviceFigures& figures) {
  const std::vector<GpuEngineShares> engines = machine ? machine->gpu_engines() : std::vector<GpuEngineShares>{};
  std::map<std::string, std::uint64_t> series;
  for (const GpuInfoSource::Adapter& a : figures.adapters) {
    if (frame.gpus.size() >= Frame::kGpus) break;
    FrameGpu g;
    g.key = a.key;
    g.slot = a.slot;
    const auto was = gpu_series.find(a.slot);
    g.id = was != gpu_series.end() ? was->second : next_series++;
    series.emplace(a.slot, g.id);
    g.usage = a.load;
    g.memory_used = a.memory_used;
    for (const GpuEngineShares& e : engines) {
      if (e.pdev != a.slot) continue;
      bool any = false;
      for (const auto& share : e.engines) any = any || share.has_value();
      if (any) g.engines = e.engines;
    }
    frame.gpus.push_back(std::move(g));
  }
  gpu_series = std::move(series);
}

void Collector::State::read_rates(Frame& frame) {
  if (!roots) return;
  const auto network_at = clock().monotonic;
  for (const NetworkEntry& n : list_interfaces(*roots)) {
    network.add(n.interface_name, {n.total_received, n.total_transmitted, std::nullopt, n.mac_address_str});
  }
  Rates::Moved net = network.take(network_at);
  frame.received = net.first;
  frame.sent = net.second;
  for (Rates::One& one : net.each) frame.networks.push_back({std::move(one.name), one.id, one.first, one.second});
  const auto disk_at = clock().monotonic;
  if (const auto text = read_machine_file(roots->proc / "diskstats", kTableLimit)) {
    for (const DiskCounters& d : disks.keep_whole(parse_diskstats(*text))) {
      disk.add(d.name, {d.read_bytes, d.written_bytes, d.io_ms, std::to_string(d.major) + ":" + std::to_string(d.minor)});
    }
  }
  Rates::Moved io = disk.take(disk_at);
  frame.read = io.first;
  frame.written = io.second;
  for (Rates::One& one : io.each) frame.disks.push_back({std::move(one.name), one.id, one.first, one.second, one.busy});
}

void Collector::State::read_devices(Frame& frame, unsigned needs, Steady::time_point deadline) {
  if (!devices) return;
  const bool adapters = (needs & kNeedAdapters) != 0;
  const bool cpu = (needs & kNeedCpuReadings) != 0;
  ReadLane::shared().run(
      "devices", [devices = devices, adapters, cpu] { devices->read(adapters, cpu); }, deadline);
  DeviceFigures figures = devices->figures();
  if (adapters) frame.gpu_info = std::move(figures.gpu_info);
  frame.gpu_load = figures.gpu_load;
  frame.gpu_memory_used = figures.gpu_memory_used;
  read_gpus(frame, figures);
  frame.temperature = std::move(figures.temperature);
  if (cpu) frame.cpu_readings = std::move(figures.cpu_readings);
}

void Collector::State::collect(unsigned extra, bool beat) {
  const std::lock_guard hold(collecting);
  const auto began = Steady::now();
  const auto deadline = began + kReadBudget;
  unsigned needs;
  {
    const std::lock_guard lock(mutex);
    needs = demanded(began) | extra;
  }
  // The table's own parts need the table.
  if (needs & kNeedProcessGroups) needs |= kNeedProcessTexts;
  if (needs & (kNeedProcessTexts | kNeedEveryIo | kNeedProcessDetails | kNeedProcessGpu)) needs |= kNeedProcesses;

  auto frame = std::make_shared<Frame>();
  frame->time = clock();
  frame->has = needs;
  if (last_time) frame->interval = std::chrono::duration<double>(frame->time.monotonic - *last_time).count();
  last_time = frame->time.monotonic;
  {
    // Every lane read of this frame keeps to its deadline.
    const ReadLane::Deadline reads(deadline);
    if (machine) {
      // The table is walked every second for the leaders; its command lines
      // only while a view asks.
      machine->refresh_second(true, (needs & kNeedProcessDetails) != 0, (needs & kNeedProcesses) != 0);
      frame->memory = machine->memory();
      frame->cpus = machine->processors();
      bool any = false;
      const float total = mean_share(frame->cpus, &any);
      if (any) frame->cpu_total = total;
      read_processes(*frame, needs);
    }
    read_rates(*frame);
    read_devices(*frame, needs, deadline);
  }
  frame->seq = next_seq++;
  frame->published = Steady::now();

  if (beat) {
    HistorySample sample = history_sample(*frame);
    // Numbered by the history's own count: one a second, early frames not among them.
    sample.seq = next_sample++;
    const std::lock_guard keep(ring_mutex);
    ring.push(std::move(sample));
  }
  publish(std::move(frame));
}

namespace {

// Each answer on its own: one that throws must not leave the rest unanswered.
void answer_all(std::vector<std::pair<Collector::FrameAnswer, Collector::FramePtr>>& due) {
  for (auto& [answer, frame] : due) {
    try {
      answer(frame);
    } catch (...) {
    }
  }
}

}  // namespace

void Collector::State::publish(FramePtr frame) {
  std::vector<std::pair<FrameAnswer, FramePtr>> due;
  {
    const std::lock_guard lock(mutex);
    latest = frame;
    const auto now = Steady::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
      const bool fits = (frame->has & it->needs) == it->needs && frame->seq > it->after_seq;
      if (fits || now >= it->until) {
        due.emplace_back(std::move(it->answer), frame);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  answer_all(due);
}

void Collector::State::expire() {
  std::vector<std::pair<FrameAnswer, FramePtr>> due;
  {
    const std::lock_guard lock(mutex);
    const auto now = Steady::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (now >= it->until) {
        due.emplace_back(std::move(it->answer), latest);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  answer_all(due);
}

void Collector::State::run() {
  pthread_setname_np(pthread_self(), "orbel-collect");
  auto due = Steady::now();  // the next frame of the once-a-second rhythm
  bool early_frame = false;
  for (;;) {
    try {
      collect(0, !early_frame);
    } catch (...) {
      // A reader that throws loses its second; the next is read as usual.
    }
    // Each second from the start; after a stall (a suspended machine) the
    // next frame is a second from now, not a burst to catch up. A frame read
    // early (a view asked for what the latest lacks) leaves the rhythm as it was.
    const auto now = Steady::now();
    if (now >= due) {
      due += std::chrono::seconds(1);
      if (due <= now) due = now + std::chrono::seconds(1);
    }
    // Wake for the next second, and sooner for an answer whose wait ends
    // before it: the answers that wait for a part no frame brings must not
    // wait past their time for the next frame to be published.
    std::unique_lock lock(mutex);
    for (;;) {
      auto until = due;
      for (const Waiting& w : waiting) until = std::min(until, w.until);
      if (wake.wait_until(lock, until, [this] { return stopping || early || new_waiter; })) {
        if (stopping || early) break;
        new_waiter = false;
        continue;
      }
      if (Steady::now() >= due) break;
      lock.unlock();
      expire();
      lock.lock();
    }
    if (stopping) break;
    early_frame = early && Steady::now() < due;
    early = false;
  }
  // Whoever still waits gets the latest frame rather than nothing.
  std::vector<Waiting> left;
  FramePtr frame;
  {
    const std::lock_guard lock(mutex);
    left.swap(waiting);
    frame = latest;
    ended = true;
    wake.notify_all();
  }
  for (Waiting& w : left) {
    try {
      w.answer(frame);
    } catch (...) {
    }
  }
}

Collector::Collector(CollectorSources sources, Clock clock)
    : state_(std::make_shared<State>(std::move(sources), std::move(clock))) {}

Collector::~Collector() { stop(); }

void Collector::start() {
  std::unique_lock lock(state_->mutex);
  if (state_->thread_started) return;
  try {
    std::thread([state = state_] { state->run(); }).detach();
    state_->thread_started = true;
  } catch (const std::system_error&) {
    // No thread to be had: every answer then reads a frame of its own.
  }
}

bool Collector::running() const {
  const std::lock_guard lock(state_->mutex);
  return state_->thread_started && !state_->ended;
}

bool Collector::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(state_->mutex);
  if (!state_->thread_started || state_->ended) return true;
  state_->stopping = true;
  state_->wake.notify_all();
  // It holds the state itself, so it may end after us all the same.
  return state_->wake.wait_for(lock, grace, [this] { return state_->ended; });
}

void Collector::when(unsigned needs, std::uint64_t after_seq, std::chrono::milliseconds wait, FrameAnswer answer) {
  FramePtr ready;
  bool thread = false;
  {
    std::lock_guard lock(state_->mutex);
    const auto now = Steady::now();
    for (std::size_t bit = 0; bit < state_->asked.size(); ++bit) {
      if (needs & (1u << bit)) state_->asked[bit] = now;
    }
    thread = state_->thread_started && !state_->ended;
    const FramePtr& latest = state_->latest;
    const bool fits = (latest->has & needs) == needs && latest->seq > after_seq;
    if (thread && !fits && state_->waiting.size() < kMaxWaiting) {
      state_->waiting.push_back({needs, after_seq, now + wait, std::move(answer)});
      state_->new_waiter = true;
      state_->wake.notify_all();
      // A part the latest frame lacks (a view just opened): read a frame now
      // rather than at the next second, unless the next is nearly due.
      if ((latest->has & needs) != needs && now - latest->published > kEarlyAfter) {
        state_->early = true;
        state_->wake.notify_all();
      }
      return;
    }
    if (thread) ready = latest;
  }
  if (!ready) {
    // No thread: this call reads the frame it answers from.
    state_->collect(needs);
    ready = latest();
  }
  answer(ready);
}

void Collector::each_second(const std::string& caller, unsigned needs, FrameAnswer answer) {
  std::uint64_t after = 0;
  {
    const std::lock_guard lock(state_->mutex);
    const auto it = state_->seen.find(caller);
    const FramePtr& latest = state_->latest;
    const auto age = Steady::now() - latest->published;
    // Asked again within its second (a retry, a second caller): the same
    // frame; asked when the next is nearly due: the next.
    if (it != state_->seen.end() && it->second == latest->seq && age > std::chrono::milliseconds(700)) after = latest->seq;
  }
  auto state = state_;
  when(needs, after, std::chrono::milliseconds(1200),
       [state, caller, answer = std::move(answer)](const FramePtr& f) {
         {
           const std::lock_guard lock(state->mutex);
           state->seen[caller] = f->seq;
         }
         answer(f);
       });
}

Collector::FramePtr Collector::latest() const {
  const std::lock_guard lock(state_->mutex);
  return state_->latest;
}

void Collector::want_io(const std::vector<std::uint32_t>& pids) {
  const std::lock_guard lock(state_->mutex);
  const auto now = Steady::now();
  for (const std::uint32_t pid : pids) state_->io_pids[pid] = now;
}

void Collector::want_top(std::size_t rows) {
  const std::lock_guard lock(state_->mutex);
  const auto now = Steady::now();
  // The most asked for within the window.
  if (!state_->top_asked || now - *state_->top_asked >= kDemandWindow || rows > state_->top_rows) state_->top_rows = rows;
  state_->top_asked = now;
}

std::string Collector::history(std::optional<std::uint64_t> after) const {
  const std::lock_guard hold(state_->ring_mutex);
  return history_json(state_->ring, after);
}

HistoryRing Collector::ring() const {
  const std::lock_guard hold(state_->ring_mutex);
  return state_->ring;
}

MachineProvider& Collector::machine() { return *state_->machine; }

DevicesSource& Collector::devices_source() { return state_->device_facts; }

}  // namespace orbel
