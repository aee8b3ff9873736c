/*
 * Joins two sources into one JSON answer: the figures of the frame the caller passes, and
 * descriptions of the devices that are read separately and kept in a shared state. read() sends a
 * job to the read lane, which replaces those descriptions when it finishes; answer() copies
 * whatever is there and writes it beside the frame's figures. The frame decides which devices are
 * listed, so one without a description still appears, and before the first read has finished they
 * all do so. Disks and interfaces are matched by name, adapters by slot.
 */
#include "devices.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device_facts.h"
#include "frame.h"
#include "json_writer.h"
#include "read_lane.h"

namespace orbel {

// Held by shared pointer because the lane's job takes its own reference: a read that outlasts its
// deadline, or the DevicesSource itself, still has a valid place to store its result.
struct DevicesSource::State {
  explicit State(std::optional<MachineRoots> r)
      : roots(std::move(r)),
        reader(roots ? std::make_unique<DeviceFactsReader>(
                           *roots, roots->is_live() ? VolumeSpaceFn(statvfs_space) : tree_volume_sizes(*roots))
                     : nullptr) {}

  // Must stay declared before `reader`: members are initialised in declaration order, and the
  // reader is built from `roots` after `r` has been moved from.
  const std::optional<MachineRoots> roots;
  std::unique_ptr<DeviceFactsReader> reader;  // only the lane's job uses it (one at a time, by key)
  mutable std::mutex mutex;                   // guards `facts`
  DeviceFacts facts;
};

DevicesSource::DevicesSource(std::optional<MachineRoots> roots) : state_(std::make_shared<State>(std::move(roots))) {}

DevicesSource::~DevicesSource() = default;

void DevicesSource::read(const Frame& latest, std::chrono::steady_clock::time_point deadline) {
  if (!state_->reader) return;
  // Names are copied out of the frame because the job may still be running after this call has
  // returned and the frame is gone.
  std::vector<DeviceName> disks;
  std::vector<DeviceName> interfaces;
  for (const FrameDisk& d : latest.disks) {
    if (disks.size() < kMaxDisks) disks.emplace_back(d.name, d.id);
  }
  for (const FrameInterface& n : latest.networks) {
    if (interfaces.size() < kMaxInterfaces) interfaces.emplace_back(n.name, n.id);
  }
  ReadLane::shared().run(
      "devices-facts",
      [state = state_, disks = std::move(disks), interfaces = std::move(interfaces)] {
        // The slow read runs before the lock is taken, so answer() waits at most for a move and
        // never for the machine.
        DeviceFacts facts = state->reader->read(disks, interfaces);
        const std::lock_guard lock(state->mutex);
        state->facts = std::move(facts);
      },
      deadline);
}

namespace {

struct Caps {
  // `text` counts bytes before JSON escaping, which can lengthen a text; that is why the finished
  // answer is measured too.
  std::size_t volumes, addresses, text;
};

// One adapter of the frame's "gpu_info" answer, by slot.
struct GpuFacts {
  std::optional<std::string> name;
  std::optional<double> clock, temperature, power, fan;
  std::optional<std::uint64_t> memory_total;
};

std::map<std::string, GpuFacts> gpu_facts(const Frame& frame) {
  std::map<std::string, GpuFacts> out;
  if (!frame.gpu_info || !frame.gpu_info->ok) return out;
  // With exceptions off, malformed text gives a discarded value, which is no array, so it ends as
  // an empty map.
  const nlohmann::json list = nlohmann::json::parse(frame.gpu_info->json, nullptr, false);
  if (!list.is_array()) return out;
  const auto number = [](const nlohmann::json& j, const char* key) -> std::optional<double> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  for (const nlohmann::json& a : list) {
    // The slot is the only link to the frame's adapters, so an entry without one is of no use.
    if (!a.is_object() || !a.contains("pci_slot") || !a["pci_slot"].is_string()) continue;
    GpuFacts g;
    if (a.contains("name") && a["name"].is_string()) g.name = a["name"].get<std::string>();
    g.clock = number(a, "clock");
    g.temperature = number(a, "temperature");
    g.power = number(a, "power");
    // Revolutions a minute where the fan says, else its duty in percent.
    g.fan = number(a, "fan_speed");
    // Falls back only when no speed was given: a speed of 0 is a reading and stays 0.
    if (!g.fan) g.fan = number(a, "fan_percent");
    // A negative total is dropped, since a value such as -1.0 has no defined conversion to an
    // unsigned type.
    if (const auto total = number(a, "memory_total"); total && *total >= 0) g.memory_total = static_cast<std::uint64_t>(*total);
    // When two entries share a slot, the first is kept.
    out.emplace(a["pci_slot"].get<std::string>(), std::move(g));
  }
  return out;
}

std::string cut(const std::string& text, std::size_t at) { return text.size() <= at ? text : text.substr(0, at); }

std::string write_answer(const Frame& frame, const DeviceFacts& facts, const Caps& caps) {
  std::string out;
  JsonWriter json(out);
  json.begin_object();

  json.key("cpu");
  json.begin_object();
  std::optional<std::string> name;
  if (!frame.cpus.empty() && !frame.cpus.front().brand.empty()) name = cut(frame.cpus.front().brand, caps.text);
  json.field("name", name);
  json.field("frequency_mhz", facts.cpu.frequency_mhz);
  json.field("processes", frame.process_count ? std::optional<std::uint64_t>(*frame.process_count) : std::nullopt);
  json.field("threads", facts.cpu.threads);
  json.field("uptime", facts.cpu.uptime);
  json.field("logical", static_cast<std::uint64_t>(frame.cpus.size()));
  json.end_object();

  const MemoryFigures& m = frame.memory;
  json.key("memory");
  json.begin_object();
  const auto known = [](std::uint64_t v, bool have) { return have ? std::optional<std::uint64_t>(v) : std::nullopt; };
  // A total of 0 means memory was not read, so the plain figures are given as unknown and not as
  // zeros. Once it was read, a swap total of 0 is passed on as 0.
  const bool read = m.total > 0;
  json.field("total", known(m.total, read));
  json.field("used", known(m.used(), read));
  json.field("available", known(m.available, read));
  json.field("cached", m.cached);
  json.field("buffers", m.buffers);
  json.field("shared", m.shared);
  json.field("swap_total", known(m.swap_total, read));
  json.field("swap_used", known(m.swap_used, read));
  json.end_object();

  json.key("disks");
  json.begin_array();
  std::size_t n = 0;
  for (const FrameDisk& d : frame.disks) {
    // Compares before counting: with a limit of 16, the seventeenth disk ends the loop.
    if (n++ == DevicesSource::kMaxDisks) break;
    // Matched on the full name; only the written copy is cut, so shortening texts cannot mix up
    // two disks.
    const auto f = std::find_if(facts.disks.begin(), facts.disks.end(), [&](const DiskFacts& x) { return x.name == d.name; });
    json.begin_object();
    json.field("name", cut(d.name, caps.text));
    json.field("model", f != facts.disks.end() && f->model ? std::optional<std::string>(cut(*f->model, caps.text)) : std::nullopt);
    json.field("size", f != facts.disks.end() ? f->size : std::nullopt);
    json.field("kind", f != facts.disks.end() ? f->kind : std::nullopt);
    json.key("volumes");
    json.begin_array();
    if (f != facts.disks.end()) {
      for (std::size_t i = 0; i < f->volumes.size() && i < caps.volumes; ++i) {
        json.begin_object();
        json.field("mount", cut(f->volumes[i].mount, caps.text));
        json.field("size", f->volumes[i].size);
        json.field("used", f->volumes[i].used);
        json.end_object();
      }
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();

  json.key("networks");
  json.begin_array();
  n = 0;
  for (const FrameInterface& i : frame.networks) {
    if (n++ == DevicesSource::kMaxInterfaces) break;
    const auto f = std::find_if(facts.networks.begin(), facts.networks.end(),
                                [&](const InterfaceFacts& x) { return x.name == i.name; });
    // When this is false `f` is the end iterator and must not be dereferenced, hence the test in
    // each field below.
    const bool have = f != facts.networks.end();
    json.begin_object();
    json.field("name", cut(i.name, caps.text));
    json.field("kind", have ? f->kind : std::nullopt);
    json.field("mac", have ? f->mac : std::nullopt);
    json.field("speed_mbps", have ? f->speed_mbps : std::nullopt);
    // Without a description the list pointer is null, and the key is still written with an empty
    // array.
    for (const auto& [key, list] : {std::pair{"ipv4", have ? &f->ipv4 : nullptr}, std::pair{"ipv6", have ? &f->ipv6 : nullptr}}) {
      json.key(key);
      json.begin_array();
      if (list != nullptr) {
        for (std::size_t a = 0; a < list->size() && a < caps.addresses; ++a) json.string((*list)[a]);
      }
      json.end_array();
    }
    json.end_object();
  }
  json.end_array();

  json.key("gpus");
  json.begin_array();
  const auto gpus = gpu_facts(frame);
  for (const FrameGpu& g : frame.gpus) {
    const auto it = gpus.find(g.slot);
    const GpuFacts f = it != gpus.end() ? it->second : GpuFacts{};
    json.begin_object();
    json.field("key", cut(g.key, caps.text));
    json.field("name", f.name ? std::optional<std::string>(cut(*f.name, caps.text)) : std::nullopt);
    json.field("clock_mhz", f.clock);
    json.field("temperature", f.temperature);
    json.field("power_w", f.power);
    json.field("fan", f.fan);
    json.field("memory_total", f.memory_total);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return out;
}

}  // namespace

CommandAnswer DevicesSource::answer(const Frame& frame) const {
  DeviceFacts facts;
  {
    // The lock covers only the copy, so the passes below share one set of facts and do not hold up
    // the lane's job.
    const std::lock_guard lock(state_->mutex);
    facts = state_->facts;
  }
  // Long lists of volumes and addresses, then long texts, give way first.
  for (const Caps caps : {Caps{kMaxVolumes, kMaxAddresses, 200}, Caps{3, 2, 64}, Caps{1, 1, 32}, Caps{0, 0, 16}}) {
    // Each pass writes the whole answer anew. A disk with five volumes shows five, then three,
    // then one, then none.
    std::string out = write_answer(frame, facts, caps);
    if (out.size() < kAnswerBytes) return CommandAnswer::success(std::move(out));
  }
  // Reached only when even the last pass, with no volumes or addresses and texts of 16 bytes, is
  // too long.
  return CommandAnswer::failure("devices: the answer would not fit in 16 KiB");
}

}  // namespace orbel
