#include "process_gpu.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "nvml.h"

namespace orbel {

namespace {

unsigned long long wall_clock_us() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return static_cast<unsigned long long>(t.tv_sec) * 1'000'000ULL + static_cast<unsigned long long>(t.tv_usec);
}

// Two sources for one process (a DRM client and the NVIDIA library, or two
// adapters): the busier share, the memory of both.
void merge(ProcessGpu& into, const std::optional<double>& usage, const std::optional<std::uint64_t>& memory) {
  if (usage) into.usage = std::max(into.usage.value_or(0.0), *usage);
  if (memory) into.memory = into.memory.value_or(0) + *memory;
}

}  // namespace

ProcessGpuReader::ProcessGpuReader(MachineRoots roots, std::optional<std::string> nvml_library,
                                   std::shared_ptr<DrmWalker> walker, std::function<std::uint64_t()> clock)
    : roots_(std::move(roots)),
      nvml_path_(std::move(nvml_library)),
      walker_(walker ? std::move(walker) : DrmWalker::shared(roots_.proc)),
      clock_(clock ? std::move(clock) : [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
      }) {}

bool ProcessGpuReader::full_pass_due() const { return !full_pass_ns_ || clock_() - *full_pass_ns_ >= kFullPassNs; }

std::vector<std::uint32_t> ProcessGpuReader::holders(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& processes) {
  const std::uint64_t now = clock_();
  std::unordered_map<std::uint32_t, std::uint64_t> given;
  given.reserve(processes.size());
  for (const auto& [pid, start] : processes) given.emplace(pid, start);
  if (full_pass_due()) {
    full_pass_ns_ = now;
    holders_.clear();
    for (const auto& [pid, clients] : walker_->walk().processes) {
      if (given.contains(pid)) holders_.insert(pid);
    }
    looked_at_ = std::move(given);
  } else {
    std::vector<std::uint32_t> fresh;
    for (const auto& [pid, start] : given) {
      const auto seen = looked_at_.find(pid);
      if (seen == looked_at_.end() || seen->second != start) fresh.push_back(pid);
    }
    // Gone, or another process under the same pid: not a holder until seen.
    std::erase_if(holders_, [&](std::uint32_t pid) {
      const auto seen = looked_at_.find(pid);
      const auto now_given = given.find(pid);
      return now_given == given.end() || seen == looked_at_.end() || seen->second != now_given->second;
    });
    if (!fresh.empty()) {
      std::sort(fresh.begin(), fresh.end());
      for (const auto& [pid, clients] : walker_->walk(fresh).processes) holders_.insert(pid);
    }
    looked_at_ = std::move(given);
  }
  return {holders_.begin(), holders_.end()};
}

ProcessGpuReader::~ProcessGpuReader() = default;

void ProcessGpuReader::sample(const std::vector<std::uint32_t>& pids) {
  figures_.clear();
  // Only the processes asked about: a few rows cost a few folders, however
  // many processes the machine runs.
  DrmWalk now = walker_->walk(pids);
  const bool interval = !last_clients_.empty() && now.taken_ns > last_ns_;
  for (const auto& [pid, clients] : now.processes) {
    std::optional<double> usage;
    if (interval) {
      if (const auto then = last_clients_.find(pid); then != last_clients_.end()) {
        usage = drm_process_usage(then->second, clients, now.taken_ns - last_ns_);
      }
    }
    merge(figures_[pid], usage, drm_process_memory(clients));
  }
  engines_.clear();
  if (interval) {
    // A client shared by processes (inherited, passed on) counts once.
    const auto all = [](const std::map<std::uint32_t, DrmClients>& processes) {
      DrmClients clients;
      for (const auto& [pid, own] : processes) clients.insert(own.begin(), own.end());
      return clients;
    };
    engines_ = drm_engine_shares(all(last_clients_), all(now.processes), now.taken_ns - last_ns_);
  }
  last_clients_ = std::move(now.processes);
  last_ns_ = now.taken_ns;

  if (!nvml_tried_ && nvml_path_) {
    // Only the proprietary driver's machines load its library.
    std::error_code ec;
    if (std::filesystem::exists(roots_.sys / "module/nvidia", ec)) nvml_ = NvmlLibrary::open(*nvml_path_);
  }
  nvml_tried_ = true;
  if (nvml_) {
    const unsigned long long now_us = wall_clock_us();
    for (const auto& [pid, figures] : nvml_->read_processes(nvml_since_us_)) merge(figures_[pid], figures.usage, figures.memory);
    nvml_since_us_ = now_us;
  }
  // Clients are read one after another: digits past a hundredth of a percent are noise.
  for (auto& [pid, figures] : figures_) {
    if (figures.usage) figures.usage = std::round(*figures.usage * 100.0) / 100.0;
  }
}

ProcessGpu ProcessGpuReader::of(std::uint32_t pid) const {
  const auto it = figures_.find(pid);
  return it == figures_.end() ? ProcessGpu{} : it->second;
}

}  // namespace orbel
