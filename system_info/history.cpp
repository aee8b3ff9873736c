/*
 * Keeps a bounded run of per-second samples and turns them into JSON for graphs. history_sample
 * condenses a Frame into a compact sample, HistoryRing::push stores it over the oldest once the
 * ring is full, and history_json writes the samples newer than a given number. Device samples
 * carry numeric series ids, while the ring holds one copy of each name, counted by the samples
 * that use it. A sample's device names can therefore be resolved only through the ring that holds
 * it. Missing values travel as sentinels inside the sample and come out as null.
 */
#include "history.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <variant>

#include "frame.h"
#include "json_writer.h"

namespace orbel {

// --- The ring ----------------------------------------------------------------

HistoryRing::HistoryRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  // Allocates the slots up front, so filling the ring does not reallocate. The minimum capacity of
  // 1 keeps the modulo arithmetic and slots_[start_] valid.
  slots_.reserve(capacity_);
}

namespace {

// The series ids a sample holds, each once.
template <typename F>
void each_series(const HistorySample& s, F f) {
  for (std::size_t i = 0; i < s.disk_count; ++i) f(s.disks[i].id);
  for (std::size_t i = 0; i < s.interface_count; ++i) f(s.interfaces[i].id);
  for (std::size_t i = 0; i < s.gpu_count; ++i) f(s.gpus[i].id);
}

}  // namespace

// Adds or removes one sample's use of its series names. A name is erased when its last sample
// leaves, so devices that come and go do not pile up. Id 0 is skipped because name_of answers it
// without a stored name.
void HistoryRing::hold(const HistorySample& s, int by) {
  each_series(s, [&](std::uint32_t id) {
    if (id == 0) return;
    const auto it = names_.find(id);
    if (it == names_.end()) return;
    if (by > 0) {
      ++it->second.samples;
    } else if (--it->second.samples == 0) {
      names_.erase(it);
    }
  });
}

// Names are registered first with a count of zero, because hold ignores ids it cannot find. An id
// already known keeps its stored name. A name listed without a matching device in the sample would
// stay at zero and not be erased, so the two must go together.
void HistoryRing::push(HistorySample sample) {
  for (auto& [id, name] : sample.names) {
    if (id != 0) names_.try_emplace(id, Named{std::move(name), 0});
  }
  // Swapping with an empty vector releases the memory; clear() would leave the capacity allocated
  // in every stored sample.
  std::vector<std::pair<std::uint32_t, std::string>>().swap(sample.names);
  hold(sample, 1);
  if (slots_.size() < capacity_) {
    slots_.push_back(std::move(sample));
    ++size_;
    return;
  }
  // The new sample was counted before the oldest is released. With capacity 1 and disk 7 in both,
  // the count goes 1, 2, 1; the other way round it would reach 0 and the name would be erased
  // while still needed.
  hold(slots_[start_], -1);
  slots_[start_] = std::move(sample);
  // start_ is the oldest sample. With capacity 3 holding 1, 2, 3, pushing 4 overwrites slot 0 and
  // moves start_ to 1, so the order read from there is 2, 3, 4.
  start_ = (start_ + 1) % capacity_;
}

// The view points into the map and lasts until the series' last sample leaves the ring. An unknown
// id gives an empty view.
std::string_view HistoryRing::name_of(std::uint32_t id) const {
  if (id == 0) return "other";
  const auto it = names_.find(id);
  return it == names_.end() ? std::string_view() : std::string_view(it->second.name);
}

std::uint64_t HistoryRing::newest_seq() const {
  if (size_ == 0) return 0;
  // While filling, start_ is 0 and this is the last slot pushed. Once full it is the slot just
  // before start_: with capacity 3 and start_ 1, (1 + 3 - 1) % 3 is slot 0.
  return slots_[(start_ + size_ - 1) % capacity_].seq;
}

void HistoryRing::visit_after(std::optional<std::uint64_t> after,
                              const std::function<void(const HistorySample&)>& visit) const {
  // Nothing, or a number from the future: every kept sample.
  const std::uint64_t newest = newest_seq();
  // With 9 the newest, after 5 gives 6 to 9, after 9 gives nothing and after 12 gives the whole
  // ring. Numbers start at 1, so 0 lets each sample through.
  const std::uint64_t from = after && *after <= newest ? *after : 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const HistorySample& s = slots_[(start_ + i) % capacity_];
    if (s.seq > from) visit(s);
  }
}

// An estimate. The fixed arrays are inside sizeof(HistorySample); the per-processor shares are on
// the heap and are added separately.
std::size_t HistoryRing::memory_bytes() const {
  std::size_t bytes = sizeof *this + slots_.capacity() * sizeof(HistorySample);
  for (const HistorySample& s : slots_) bytes += s.per_cpu.capacity() * sizeof(Permille);
  for (const auto& [id, named] : names_) bytes += sizeof(std::pair<const std::uint32_t, Named>) + 32 + named.name.capacity();
  return bytes;
}

namespace {

// Shares are stored as whole tenths of a percent, so 453 is written as 45.3.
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
  // The float nearest 45.3 becomes 452.9999... after the multiplication, rounds to 453 and is
  // written as 45.3.
  return std::round(static_cast<double>(*value) * 10.0) / 10.0;
}

// A missing rate is held as a non-finite float, which JSON has no number for, so it becomes null.
std::optional<double> figure(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<std::uint64_t> bytes(std::uint64_t value) {
  if (value == kNoBytes) return std::nullopt;
  return value;
}

void leaders(JsonWriter& json, const HistorySample& s) {
  // The order must match the lists array in history_sample, since the kind is just an index in
  // both.
  static constexpr std::string_view kKinds[] = {"cpu", "memory", "disk", "gpu"};
  json.key("leaders");
  json.begin_object();
  for (std::size_t kind = 0; kind < 4; ++kind) {
    json.key(kKinds[kind]);
    json.begin_array();
    for (std::size_t i = 0; i < s.leader_count[kind]; ++i) {
      const HistoryLeader& l = s.leaders[kind][i];
      json.begin_object();
      json.field("pid", static_cast<std::uint64_t>(l.pid));
      json.field("start_ticks", l.start_ticks);
      // The length is bounded because a name that fills its array has no terminating zero.
      json.field("name", std::string_view(l.name.data(), ::strnlen(l.name.data(), l.name.size())));
      // Bytes are whole; percents are in hundredths.
      if (kind == 1 || kind == 2) {
        json.field("value", static_cast<std::uint64_t>(std::llround(static_cast<double>(l.value))));
      } else {
        json.field("value", std::round(static_cast<double>(l.value) * 100.0) / 100.0);
      }
      json.end_object();
    }
    json.end_array();
  }
  json.end_object();
}

// Devices are keyed by the name the ring knows. The id is written beside it so a reader can tell a
// device that came back, under the same name but a new id, from the earlier series.
void devices(JsonWriter& json, const HistoryRing& ring, const HistorySample& s) {
  // Indexed by engine position, so there must be a label for each element of the engines array, in
  // the same order.
  static constexpr std::string_view kEngines[] = {"render", "compute", "copy", "video_decode", "video_encode"};
  json.key("disks");
  json.begin_object();
  for (std::size_t i = 0; i < s.disk_count; ++i) {
    const HistoryDisk& d = s.disks[i];
    json.key(ring.name_of(d.id));
    json.begin_object();
    json.field("read", figure(d.read));
    json.field("written", figure(d.written));
    json.key("busy");
    share(json, d.busy);
    json.field("id", static_cast<std::uint64_t>(d.id));
    json.end_object();
  }
  json.end_object();
  json.key("networks");
  json.begin_object();
  for (std::size_t i = 0; i < s.interface_count; ++i) {
    const HistoryInterface& n = s.interfaces[i];
    json.key(ring.name_of(n.id));
    json.begin_object();
    json.field("received", figure(n.received));
    json.field("sent", figure(n.sent));
    json.field("id", static_cast<std::uint64_t>(n.id));
    json.end_object();
  }
  json.end_object();
  json.key("gpus");
  json.begin_object();
  for (std::size_t i = 0; i < s.gpu_count; ++i) {
    const HistoryGpu& g = s.gpus[i];
    json.key(ring.name_of(g.id));
    json.begin_object();
    json.field("usage", tenths(std::isfinite(g.usage) ? std::optional<float>(g.usage) : std::nullopt));
    json.field("memory_used", bytes(g.memory_used));
    // Without engine figures the "engines" key is left out; a single engine without a figure is
    // written as null.
    if (g.has_engines) {
      json.key("engines");
      json.begin_object();
      for (std::size_t e = 0; e < g.engines.size(); ++e) {
        json.key(kEngines[e]);
        share(json, g.engines[e]);
      }
      json.end_object();
    }
    json.field("id", static_cast<std::uint64_t>(g.id));
    json.end_object();
  }
  json.end_object();
}

void write_sample(JsonWriter& json, const HistoryRing& ring, const HistorySample& s) {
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
  json.key("memory");
  json.begin_object();
  json.field("used", s.memory_used);
  json.field("total", s.memory_total);
  json.field("available", s.memory_available);
  json.field("cached", bytes(s.memory_cached));
  json.field("buffers", bytes(s.memory_buffers));
  json.field("shared", bytes(s.memory_shared));
  json.end_object();
  two("swap", "used", s.swap_used, "total", s.swap_total);
  two("network", "received", s.received, "sent", s.sent);
  two("disk", "read", s.read, "written", s.written);
  two("gpu", "usage", tenths(s.gpu_usage), "memory_used", s.gpu_memory_used);
  json.field("temperature", tenths(s.temperature));
  devices(json, ring, s);
  leaders(json, s);
  json.end_object();
}

}  // namespace

// "next" is the value to pass as `after` the following time. When nothing is newer, the samples
// are an empty array and "next" is still the newest number; an empty ring gives 0.
std::string history_json(const HistoryRing& ring, std::optional<std::uint64_t> after) {
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.field("next", ring.newest_seq());
  json.key("samples");
  json.begin_array();
  ring.visit_after(after, [&json, &ring](const HistorySample& s) { write_sample(json, ring, s); });
  json.end_array();
  json.end_object();
  return out;
}

namespace {

// Converts a percentage to tenths, held within 0 to 1000: 45.27 becomes 452.7 and rounds to 453,
// and 100.4 becomes 1000. Non-finite input is caught first, as clamp would let a NaN through to
// lround.
Permille permille(double percent) {
  if (!std::isfinite(percent)) return kNoShare;
  return static_cast<Permille>(std::lround(std::clamp(percent, 0.0, 100.0) * 10.0));
}

}  // namespace

// Copies what a graph needs, so the sample does not refer back to the frame. Device names are
// listed in s.names for push to take over.
HistorySample history_sample(const Frame& frame) {
  HistorySample s;
  s.seq = frame.seq;
  s.time = frame.time.unix_ms;
  // The first frame's shares measure since boot: not a second of the graph.
  if (frame.interval) {
    s.per_cpu.reserve(frame.cpus.size());
    for (const ProcessorEntry& cpu : frame.cpus) s.per_cpu.push_back(permille(cpu.cpu_usage));
    if (frame.cpu_total) s.cpu_total = permille(*frame.cpu_total);
  } else {
    // Keeps one entry per processor, so the array has its usual length with nulls in it.
    s.per_cpu.assign(frame.cpus.size(), kNoShare);
  }
  s.memory_total = frame.memory.total;
  s.memory_used = frame.memory.used();
  s.swap_total = frame.memory.swap_total;
  s.swap_used = frame.memory.swap_used;
  s.received = frame.received;
  s.sent = frame.sent;
  s.read = frame.read;
  s.written = frame.written;
  if (frame.gpu_load) s.gpu_usage = static_cast<float>(*frame.gpu_load);
  s.gpu_memory_used = frame.gpu_memory_used;
  // The temperature is either a number or a text saying why there is none; the text is not kept in
  // the history.
  if (const auto* celsius = std::get_if<float>(&frame.temperature); celsius != nullptr && std::isfinite(*celsius)) {
    s.temperature = *celsius;
  }
  s.memory_available = frame.memory.available;
  s.memory_cached = frame.memory.cached.value_or(kNoBytes);
  s.memory_buffers = frame.memory.buffers.value_or(kNoBytes);
  s.memory_shared = frame.memory.shared.value_or(kNoBytes);

  const auto as_float = [](const std::optional<double>& v) { return v ? static_cast<float>(*v) : kNoFigure; };
  // Gives the number stored in the device's entry and records its name in the same step, which
  // keeps the ids and s.names matched as push needs.
  const auto id_of = [&s](std::uint64_t id, const std::string& name) {
    const auto small = static_cast<std::uint32_t>(id);
    s.names.emplace_back(small, name);
    return small;
  };
  // Past the first kDisks: one "other", their sums (the busiest's busy share).
  const auto add = [](float& sum, const std::optional<double>& v) {
    if (v) sum = (std::isfinite(sum) ? sum : 0.0f) + static_cast<float>(*v);
  };
  for (const FrameDisk& d : frame.disks) {
    if (s.disk_count < HistorySample::kDisks) {
      s.disks[s.disk_count++] = {id_of(d.id, d.name), as_float(d.read), as_float(d.written),
                                 d.busy ? permille(*d.busy) : kNoShare};
      continue;
    }
    // Runs once, for the first disk past the limit. It raises the count to kDisks + 1, so later
    // disks skip both tests and add to the same extra slot, which the array must have room for.
    if (s.disk_count == HistorySample::kDisks) s.disks[s.disk_count++] = HistoryDisk{};
    HistoryDisk& other = s.disks[HistorySample::kDisks];
    add(other.read, d.read);
    add(other.written, d.written);
    // Busy shares are not summed, since two disks at 60 and 70 percent would give 130. The
    // sentinel is tested apart so that it is not compared as if it were a share.
    if (d.busy && (other.busy == kNoShare || permille(*d.busy) > other.busy)) other.busy = permille(*d.busy);
  }
  for (const FrameInterface& n : frame.networks) {
    if (s.interface_count < HistorySample::kInterfaces) {
      s.interfaces[s.interface_count++] = {id_of(n.id, n.name), as_float(n.received), as_float(n.sent)};
      continue;
    }
    if (s.interface_count == HistorySample::kInterfaces) s.interfaces[s.interface_count++] = HistoryInterface{};
    HistoryInterface& other = s.interfaces[HistorySample::kInterfaces];
    add(other.received, n.received);
    add(other.sent, n.sent);
  }
  for (const FrameGpu& g : frame.gpus) {
    // Adapters past the limit are dropped, with no "other" entry, as loads of different adapters
    // do not add up to a meaningful share.
    if (s.gpu_count == HistorySample::kGpus) break;
    HistoryGpu& h = s.gpus[s.gpu_count++];
    h.id = id_of(g.id, g.key);
    h.usage = as_float(g.usage);
    h.memory_used = g.memory_used.value_or(kNoBytes);
    if (g.engines) {
      h.has_engines = true;
      for (std::size_t e = 0; e < h.engines.size(); ++e) h.engines[e] = (*g.engines)[e] ? permille(*(*g.engines)[e]) : kNoShare;
    }
  }
  const std::vector<Leader>* lists[] = {&frame.leaders.cpu, &frame.leaders.memory, &frame.leaders.disk,
                                        &frame.leaders.gpu};
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (const Leader& l : *lists[kind]) {
      if (s.leader_count[kind] == HistorySample::kLeaders) break;
      HistoryLeader& h = s.leaders[kind][s.leader_count[kind]++];
      h.pid = l.pid;
      h.start_ticks = l.start_ticks;
      // A float holds whole numbers exactly up to 16,777,216, so larger byte counts are rounded to
      // about seven significant digits, in exchange for a smaller sample.
      h.value = static_cast<float>(l.value);
      // A longer name is cut to the array's size and then has no terminating zero, which is why
      // the JSON side measures it with a bound.
      std::copy_n(l.name.begin(), std::min(l.name.size(), h.name.size()), h.name.begin());
    }
  }
  return s;
}

}  // namespace orbel
