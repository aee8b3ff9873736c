#include "history.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "frame.h"
#include "json_writer.h"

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

namespace {

Permille permille(double percent) {
  if (!std::isfinite(percent)) return kNoShare;
  return static_cast<Permille>(std::lround(std::clamp(percent, 0.0, 100.0) * 10.0));
}

}  // namespace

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
  if (const auto* celsius = std::get_if<float>(&frame.temperature); celsius != nullptr && std::isfinite(*celsius)) {
    s.temperature = *celsius;
  }
  return s;
}

}  // namespace orbel
