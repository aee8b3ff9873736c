#include "drm_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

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

// "1024 KiB", "3 MiB", or bare bytes.
std::optional<std::uint64_t> bytes_of(std::string_view text) {
  text = sysread::trim(text);
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data()) return std::nullopt;
  const std::string_view unit = sysread::trim(text.substr(static_cast<std::size_t>(ptr - text.data())));
  std::uint64_t scale = 1;
  if (unit == "KiB") scale = std::uint64_t{1} << 10;
  else if (unit == "MiB") scale = std::uint64_t{1} << 20;
  else if (unit == "GiB") scale = std::uint64_t{1} << 30;
  else if (!unit.empty()) return std::nullopt;
  return sysread::saturating_mul(value, scale);
}

std::uint64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// The numbered entries of a /proc folder (pids, descriptor numbers) with
// their inode numbers, read with getdents64 straight into a buffer: opendir
// and readdir would cost four more syscalls per process. A read that leaves
// room for another entry was the listing's end (procfs, like every Linux file
// system, fills the buffer while it has entries), which saves the empty read
// that readdir makes to learn it.
template <typename Visit>
bool list_numbered(int parent_fd, const char* name, Visit&& visit) {
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buf[16384];
  constexpr long kRoomForOne = 24 + 256;  // a dirent64 of the longest name
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      if (entry->d_reclen == 0) break;
      at += entry->d_reclen;
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') visit(fd, entry->d_name, entry->d_ino);
    }
    if (n <= static_cast<long>(sizeof buf) - kRoomForOne) break;
  }
  close(fd);
  return true;
}

template <typename Number>
std::optional<Number> number_name(const char* name) {
  const char* end = name + std::strlen(name);
  Number n = 0;
  const auto [stop, ec] = std::from_chars(name, end, n);
  if (ec != std::errc() || stop != end || stop == name) return std::nullopt;
  return n;
}

// Per device and engine class, the share of the interval it was busy, summed
// over the clients seen both times. A client seen only now is left out: its
// busy time covers an unknown span.
using BusyShares = std::map<std::string, std::map<std::string, double, std::less<>>, std::less<>>;

BusyShares busy_shares(const DrmClients& before, const DrmClients& now, std::uint64_t wall_ns) {
  BusyShares busy;
  const double wall = static_cast<double>(wall_ns);
  for (const auto& [key, client] : now) {
    const auto old_client = before.find(key);
    if (old_client == before.end()) continue;
    for (const auto& [name, engine] : client.engines) {
      const auto old = old_client->second.engines.find(name);
      if (old == old_client->second.engines.end() || engine.busy < old->second.busy) continue;
      const double delta = static_cast<double>(engine.busy - old->second.busy);
      double share = 0;
      if (engine.total_cycles) {
        if (!old->second.total_cycles || *engine.total_cycles <= *old->second.total_cycles) continue;
        share = delta / static_cast<double>(*engine.total_cycles - *old->second.total_cycles);
      } else {
        if (wall_ns == 0) continue;
        share = delta / wall;
      }
      busy[key.first][name] += share / engine.capacity;
    }
  }
  return busy;
}

// The busiest class in percent. Clients are read one after another, so a
// fully busy engine can sum a little past the interval: held at 100.
double busiest(const std::map<std::string, double, std::less<>>& engines) {
  double top = 0;
  for (const auto& [name, share] : engines) top = std::max(top, share);
  return std::min(top * 100.0, 100.0);
}

}  // namespace

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text) {
  DrmClient client;
  bool drm = false, has_id = false;
  // amdgpu's drm-memory-* are the figures it has always given; the common
  // drm-resident-* keys serve where they are missing, then drm-total-*.
  std::optional<std::uint64_t> memory, resident, total;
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
    } else if (key == "drm-memory-vram" || key == "drm-memory-gtt") {
      if (const auto bytes = bytes_of(value)) memory = sysread::saturating_add(memory.value_or(0), *bytes);
    } else if (key.starts_with("drm-resident-vram") || key == "drm-resident-gtt") {
      if (const auto bytes = bytes_of(value)) resident = sysread::saturating_add(resident.value_or(0), *bytes);
    } else if (key.starts_with("drm-total-vram") || key == "drm-total-gtt") {
      if (const auto bytes = bytes_of(value)) total = sysread::saturating_add(total.value_or(0), *bytes);
    }
  }
  if (!drm || !has_id || client.pdev.empty()) return std::nullopt;
  client.memory = memory ? memory : resident ? resident : total;
  return client;
}

DrmClients DrmWalk::clients() const {
  DrmClients all;
  for (const auto& [pid, clients] : processes) {
    for (const auto& [key, client] : clients) all.try_emplace(key, client);
  }
  return all;
}

struct DrmWalker::ProcessMemo {
  ino64_t dir_ino = 0;  // /proc/<pid>'s own: a later process with the same pid has another
  std::uint64_t walk = 0;  // the last walk that saw it
  bool no_files = false;   // a kernel thread, or a process past its end: never holds a file
  // Descriptor → the DRM file it led to, one whose driver gives no figures.
  // A DRM node's inode is the same for every open, so its path is the key.
  std::unordered_map<int, std::string> quiet;
};

DrmWalker::DrmWalker(std::filesystem::path proc, std::function<std::uint64_t()> clock)
    : proc_(std::move(proc)), clock_(clock ? std::move(clock) : monotonic_ns) {}

DrmWalker::~DrmWalker() {
  if (proc_fd_ >= 0) close(proc_fd_);
}

bool DrmWalker::open_proc() {
  if (proc_fd_ < 0) proc_fd_ = open(proc_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return proc_fd_ >= 0;
}

DrmWalk DrmWalker::walk() {
  const std::lock_guard lock(mutex_);
  DrmWalk walk;
  walk.taken_ns = clock_();
  if (!open_proc()) return walk;
  ++walks_;
  list_numbered(proc_fd_, ".", [&](int, const char* name, ino64_t dir_ino) {
    if (const auto pid = number_name<std::uint32_t>(name)) read_process(*pid, dir_ino, walk);
  });
  // Every process was seen: what was not has ended.
  std::erase_if(memo_, [this](const auto& entry) { return entry.second.walk != walks_; });
  return walk;
}

DrmWalk DrmWalker::walk(const std::vector<std::uint32_t>& pids) {
  const std::lock_guard lock(mutex_);
  DrmWalk walk;
  walk.taken_ns = clock_();
  if (!open_proc()) return walk;
  ++walks_;
  char name[16];
  for (const std::uint32_t pid : pids) {
    std::snprintf(name, sizeof name, "%u", pid);
    struct stat st{};
    if (fstatat(proc_fd_, name, &st, 0) == 0) read_process(pid, st.st_ino, walk);
  }
  // Processes shown no more are forgotten after a while.
  std::erase_if(memo_, [this](const auto& entry) { return walks_ - entry.second.walk > 64; });
  return walk;
}

void DrmWalker::read_process(std::uint32_t pid, ino64_t dir_ino, DrmWalk& walk) {
  ProcessMemo& memo = memo_[pid];
  if (memo.dir_ino != dir_ino) {
    memo = ProcessMemo{};
    memo.dir_ino = dir_ino;
  }
  memo.walk = walks_;
  if (memo.no_files) return;

  std::array<char, 16384> buf;
  char path[64];
  char target[64];
  DrmClients clients;
  bool any = false, denied = false;
  std::snprintf(path, sizeof path, "%u/fd", pid);
  // Other users' descriptors cannot be listed without privileges: skipped.
  const bool listed = list_numbered(proc_fd_, path, [&](int fd_dir, const char* fd_name, ino64_t) {
    const auto fd = number_name<int>(fd_name);
    if (!fd || denied) return;
    any = true;
    // The entry's own inode survives a close and a new open at the same
    // number, so only the link tells what the descriptor leads to now; a
    // readlink is far cheaper than reading the fdinfo.
    const ssize_t n = readlinkat(fd_dir, fd_name, target, sizeof target);
    // Access is granted per process: one refusal stands for every descriptor.
    if (n < 0 && errno == EACCES) denied = true;
    if (n <= 0) return;
    const std::string_view link(target, static_cast<std::size_t>(n));
    if (!link.starts_with("/dev/dri/")) return;
    if (const auto q = memo.quiet.find(*fd); q != memo.quiet.end()) {
      if (q->second == link) return;
      memo.quiet.erase(q);
    }
    std::snprintf(path, sizeof path, "%u/fdinfo/%s", pid, fd_name);
    const auto text = read_machine_file_into(proc_fd_, path, buf.data(), buf.size());
    if (!text) return;
    auto client = parse_drm_fdinfo(*text);
    if (!client || (client->engines.empty() && !client->memory)) {
      memo.quiet.emplace(*fd, std::string(link));
      return;
    }
    auto key = std::make_pair(client->pdev, client->id);
    clients.try_emplace(std::move(key), std::move(*client));
  });
  if (listed && !any) {
    // No descriptors and no program: a kernel thread, or a process that has
    // ended. Neither opens a file again.
    std::snprintf(path, sizeof path, "%u/exe", pid);
    if (readlinkat(proc_fd_, path, target, sizeof target) < 0 && errno == ENOENT) memo.no_files = true;
  }
  if (!clients.empty()) walk.processes.emplace(pid, std::move(clients));
}

std::shared_ptr<DrmWalker> DrmWalker::shared(const std::filesystem::path& proc) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<DrmWalker>> walkers;
  const std::lock_guard lock(mutex);
  std::erase_if(walkers, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<DrmWalker>& slot = walkers[proc.string()];
  std::shared_ptr<DrmWalker> walker = slot.lock();
  if (!walker) {
    walker = std::make_shared<DrmWalker>(proc);
    slot = walker;
  }
  return walker;
}

void DrmLoadMeter::sample() {
  if (!walker_) return;
  const DrmWalk walk = walker_->walk();
  sample(walk.clients(), walk.taken_ns);
}

void DrmLoadMeter::sample(DrmClients clients, std::uint64_t now_ns) {
  loads_.clear();
  measured_ = previous_ns_ && now_ns > *previous_ns_;
  if (measured_) {
    for (const auto& [pdev, engines] : busy_shares(previous_, clients, now_ns - *previous_ns_)) {
      loads_[pdev] = busiest(engines);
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

std::optional<double> drm_process_usage(const DrmClients& before, const DrmClients& now, std::uint64_t wall_ns) {
  std::optional<double> usage;
  for (const auto& [pdev, engines] : busy_shares(before, now, wall_ns)) {
    usage = std::max(usage.value_or(0.0), busiest(engines));
  }
  return usage;
}

std::optional<std::uint64_t> drm_process_memory(const DrmClients& clients) {
  std::optional<std::uint64_t> bytes;
  for (const auto& [key, client] : clients) {
    if (client.memory) bytes = sysread::saturating_add(bytes.value_or(0), *client.memory);
  }
  return bytes;
}

std::optional<std::size_t> drm_engine_kind(std::string_view name) {
  // 0 render, 1 compute, 2 copy, 3 video_decode, 4 video_encode. Intel's
  // video engines decode and encode alike; decoding is what they mostly do.
  static constexpr std::pair<std::string_view, std::size_t> kKinds[] = {
      {"gfx", 0},  {"render", 0}, {"rcs", 0},          {"compute", 1}, {"ccs", 1},  {"dma", 2},  {"copy", 2},
      {"bcs", 2},  {"dec", 3},    {"video", 3},        {"vcs", 3},     {"jpeg", 3}, {"enc", 4},  {"enc_1", 4},
      {"vecs", 3}, {"video-enhance", 3}};
  for (const auto& [text, kind] : kKinds) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

std::vector<GpuEngineShares> drm_engine_shares(const DrmClients& before, const DrmClients& now, std::uint64_t wall_ns) {
  std::vector<GpuEngineShares> out;
  for (const auto& [pdev, engines] : busy_shares(before, now, wall_ns)) {
    GpuEngineShares shares;
    shares.pdev = pdev;
    for (const auto& [name, share] : engines) {
      const auto kind = drm_engine_kind(name);
      if (!kind) continue;
      const double percent = std::min(share * 100.0, 100.0);
      shares.engines[*kind] = std::max(shares.engines[*kind].value_or(0.0), percent);
    }
    out.push_back(std::move(shares));
  }
  return out;
}

}  // namespace orbel
