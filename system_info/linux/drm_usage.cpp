#include "drm_usage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "directory.h"
#include "hwmon.h"
#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace {

std::optional<std::uint64_t> leading_number(std::string_view text) {
  text = sysread::trim(text);
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data()) return std::nullopt;
  const std::string_view unit = sysread::trim(text.substr(static_cast<std::size_t>(ptr - text.data())));
  if (!unit.empty() && unit != "ns") return std::nullopt;
  return value;
}

}  // namespace

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text) {
  DrmClient client;
  bool drm = false, has_id = false;
  for (const std::string_view line : sysread::Lines(text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !line.starts_with("drm-")) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "drm-driver") {
      drm = !sysread::trim(value).empty();
    } else if (key == "drm-pdev") {
      client.pdev = std::string(sysread::trim(value));
    } else if (key == "drm-client-id") {
      const auto id = sysread::parse_u64(value);
      if (id) client.id = *id;
      has_id = id.has_value();
    } else if (key.starts_with("drm-engine-capacity-")) {
      const auto capacity = sysread::parse_u64(value);
      if (capacity && *capacity > 0 && *capacity <= 64) {
        client.engines[std::string(key.substr(20))].capacity = static_cast<unsigned>(*capacity);
      }
    } else if (key.starts_with("drm-engine-")) {
      if (const auto ns = leading_number(value)) client.engines[std::string(key.substr(11))].busy = *ns;
    } else if (key.starts_with("drm-total-cycles-")) {
      if (const auto cycles = sysread::parse_u64(value)) client.engines[std::string(key.substr(17))].total_cycles = *cycles;
    } else if (key.starts_with("drm-cycles-")) {
      if (const auto cycles = sysread::parse_u64(value)) client.engines[std::string(key.substr(11))].busy = *cycles;
    }
  }
  if (!drm || !has_id || client.pdev.empty()) return std::nullopt;
  return client;
}

DrmClients read_drm_clients(const std::filesystem::path& proc) {
  DrmClients clients;
  Directory procs = open_directory_at(AT_FDCWD, proc.c_str());
  if (!procs) return clients;
  std::array<char, 16384> buf;
  while (const dirent* p = readdir(procs.get())) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    Directory process = open_directory_at(dirfd(procs.get()), p->d_name);
    if (!process) continue;
    // Other users' descriptors cannot be listed without privileges: skipped.
    Directory fds = open_directory_at(dirfd(process.get()), "fd");
    if (!fds) continue;
    while (const dirent* f = readdir(fds.get())) {
      if (f->d_name[0] < '0' || f->d_name[0] > '9') continue;
      // A readlink per descriptor is far cheaper than reading every fdinfo.
      char target[64];
      const ssize_t n = readlinkat(dirfd(fds.get()), f->d_name, target, sizeof target);
      if (n <= 0 || !std::string_view(target, static_cast<std::size_t>(n)).starts_with("/dev/dri/")) continue;
      const std::string info = std::string("fdinfo/") + f->d_name;
      const auto text = read_machine_file_into(dirfd(process.get()), info.c_str(), buf.data(), buf.size());
      if (!text) continue;
      if (auto client = parse_drm_fdinfo(*text)) {
        auto key = std::make_pair(client->pdev, client->id);
        clients.try_emplace(std::move(key), std::move(*client));
      }
    }
  }
  return clients;
}

void DrmLoadMeter::sample(DrmClients clients, std::uint64_t now_ns) {
  loads_.clear();
  measured_ = previous_ns_ && now_ns > *previous_ns_;
  if (measured_) {
    const double wall = static_cast<double>(now_ns - *previous_ns_);
    // Per device and engine class: the share of the interval it was busy, summed over clients.
    std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>> busy;
    for (const auto& [key, client] : clients) {
      const auto before = previous_.find(key);
      if (before == previous_.end()) continue;  // new: its busy time covers an unknown span
      for (const auto& [name, engine] : client.engines) {
        const auto old = before->second.engines.find(name);
        if (old == before->second.engines.end() || engine.busy < old->second.busy) continue;
        const double delta = static_cast<double>(engine.busy - old->second.busy);
        double share = 0;
        if (engine.total_cycles) {
          if (!old->second.total_cycles || *engine.total_cycles <= *old->second.total_cycles) continue;
          share = delta / static_cast<double>(*engine.total_cycles - *old->second.total_cycles);
        } else {
          share = delta / wall;
        }
        busy[key.first][name] += share / engine.capacity;
      }
    }
    for (const auto& [pdev, engines] : busy) {
      double top = 0;
      for (const auto& [name, share] : engines) top = std::max(top, share);
      // Clients are read one after another, so a fully busy engine can sum a
      // little past the interval.
      loads_[pdev] = std::min(top * 100.0, 100.0);
    }
  }
  previous_ = std::move(clients);
  previous_ns_ = now_ns;
}

std::optional<double> DrmLoadMeter::load(std::string_view pdev) const {
  if (!measured_) return std::nullopt;
  const auto it = loads_.find(pdev);
  return it == loads_.end() ? 0.0 : it->second;
}

}  // namespace orbel
