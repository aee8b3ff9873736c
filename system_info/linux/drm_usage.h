// GPU use from the DRM usage statistics the kernel publishes for every open
// DRM file in /proc/<pid>/fdinfo/<fd> (amdgpu, i915, xe and others): busy time
// per engine, as nanoseconds ("drm-engine-render: 123 ns") or as GPU cycles
// against the GPU's own clock ("drm-cycles-rcs" over "drm-total-cycles-rcs"),
// and the video memory each client holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "process_entry.h"

namespace orbel {

struct DrmEngine {
  std::uint64_t busy = 0;                   // ns, or cycles
  std::optional<std::uint64_t> total_cycles;  // set for cycle counters
  unsigned capacity = 1;                    // engines of this class the figure covers
};

struct DrmClient {
  std::string pdev;  // "0000:00:02.0"
  std::uint64_t id = 0;
  std::map<std::string, DrmEngine, std::less<>> engines;
  // Bytes of VRAM plus GTT, where the driver says.
  std::optional<std::uint64_t> memory;
};

// One fdinfo text; nothing when it is not a DRM file that names its device
// and client.
std::optional<DrmClient> parse_drm_fdinfo(std::string_view text);

// Clients by device and client id: dup'ed and inherited descriptors share
// their client id, so each client counts once.
using DrmClients = std::map<std::pair<std::string, std::uint64_t>, DrmClient>;

// One pass over every process's DRM files.
struct DrmWalk {
  std::uint64_t taken_ns = 0;  // monotonic
  std::map<std::uint32_t, DrmClients> processes;  // by pid; processes without DRM files are absent

  // The machine's clients, each once however many processes share it.
  DrmClients clients() const;
};

// Walks /proc/<pid>/fd for DRM files and reads their fdinfo. It remembers,
// per process, the descriptors that lead to no usage figures (DRM files of a
// driver that reports none) and the processes that can never hold a file
// (kernel threads), so a walk reads only what may have changed. The Intel
// adapters' load walks every process; the process table's GPU column only
// the processes it shows, with the same memo.
class DrmWalker {
 public:
  // `clock`: monotonic nanoseconds; empty: CLOCK_MONOTONIC.
  explicit DrmWalker(std::filesystem::path proc, std::function<std::uint64_t()> clock = {});
  ~DrmWalker();
  DrmWalker(const DrmWalker&) = delete;
  DrmWalker& operator=(const DrmWalker&) = delete;

  // Every process.
  DrmWalk walk();
  // Only these processes.
  DrmWalk walk(const std::vector<std::uint32_t>& pids);

  // The one walker of a /proc root for every reader that holds it.
  static std::shared_ptr<DrmWalker> shared(const std::filesystem::path& proc);

 private:
  struct ProcessMemo;
  // Reads one process's clients into `walk`, under the memo entry for the
  // /proc entry with inode `dir_ino`.
  void read_process(std::uint32_t pid, ino64_t dir_ino, DrmWalk& walk);
  bool open_proc();

  std::filesystem::path proc_;
  std::function<std::uint64_t()> clock_;
  std::mutex mutex_;
  int proc_fd_ = -1;
  std::uint64_t walks_ = 0;
  std::unordered_map<std::uint32_t, ProcessMemo> memo_;
};

// Keeps the previous sample and answers each device's load over the interval:
// the busiest engine class, its busy time summed over the clients.
class DrmLoadMeter {
 public:
  // Fed by hand with sample(clients, now).
  DrmLoadMeter() = default;
  // Fed from the walker by sample().
  explicit DrmLoadMeter(std::shared_ptr<DrmWalker> walker) : walker_(std::move(walker)) {}

  void sample();
  void sample(DrmClients clients, std::uint64_t now_ns);
  // Percent; nothing before a second sample. A device no client uses is idle.
  std::optional<double> load(std::string_view pdev) const;

 private:
  std::shared_ptr<DrmWalker> walker_;
  DrmClients previous_;
  std::optional<std::uint64_t> previous_ns_;
  bool measured_ = false;
  std::map<std::string, double, std::less<>> loads_;
};

// A process's share of one adapter over an interval, from its clients'
// counters then and now: per device and engine class the busy share summed
// over the clients, the busiest of them, held at 100. Nothing when no client
// of the process reported an engine both times.
std::optional<double> drm_process_usage(const DrmClients& before, const DrmClients& now, std::uint64_t wall_ns);

// The engine class of the view a driver's engine name counts under (amdgpu's
// gfx, compute, dma, dec, enc; i915's and xe's render, copy, video,
// video-enhance, compute, and xe's cycle names rcs, bcs, vcs, vecs, ccs);
// nothing for a name of no class.
std::optional<std::size_t> drm_engine_kind(std::string_view name);

// Each device's engines over the interval, summed over `now`'s clients (each
// client once) from their counters in `before`: per class the busy share,
// the busiest of the engines of that class, held at 100. Devices with no
// client read both times are absent.
std::vector<GpuEngineShares> drm_engine_shares(const DrmClients& before, const DrmClients& now, std::uint64_t wall_ns);

// The bytes of video memory the clients hold; nothing when none says.
std::optional<std::uint64_t> drm_process_memory(const DrmClients& clients);

}  // namespace orbel
