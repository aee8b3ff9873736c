#include "process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "machine_file.h"
#include "process_files.h"
#include "process_groups.h"
#include "process_parsers.h"
#include "read_lane.h"
#include "text_file.h"

namespace orbel {

struct ProcessTable::Machine {
  std::uint64_t now = 0;
  std::uint64_t total_ticks = 0;
  std::uint32_t cpu_count = 0;
};

namespace {

// The kernel cuts comm to 15 bytes.
constexpr std::size_t kCommMax = 15;

// A process is moved into its scope just after it starts: its cgroup is read
// again until it is this old, then kept.
constexpr std::uint64_t kCgroupSettledSeconds = 5;
// Distinct cgroups kept classified; past it the cache starts afresh.
constexpr std::size_t kMostCgroups = 4096;

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An executable replaced or deleted since the start reads "<path> (deleted)".
  constexpr std::string_view deleted = " (deleted)";
  if (base.size() > deleted.size() && base.substr(base.size() - deleted.size()) == deleted) {
    base.remove_suffix(deleted.size());
  }
  return base;
}

// A command line or environment, each entry whole: a text past the bound
// keeps the entries read before the cut. Reading one reads the process's
// memory, which blocks while that memory cannot be read (a mapping on a hung
// mount, a process being dumped): it goes through the lane, and `pending`
// says it did not come back in time.
std::vector<std::string> nul_list_of(const std::optional<MachineText>& read) {
  if (!read) return {};
  return read->cut ? split_nul_cut(read->text) : split_nul(read->text);
}

std::vector<std::string> read_nul_list(int proc_fd, const char* rel, bool* pending = nullptr) {
  return nul_list_of(ReadLane::shared().read_text(proc_fd, rel, kProcessTextLimit, pending));
}

// The real and effective user and group ids as the record carries them.
void set_owner(ProcessEntry& entry, const ProcOwner& owner) {
  auto text_of = [](const std::optional<std::uint32_t>& id) {
    return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
  };
  entry.user_id = text_of(owner.uid);
  entry.effective_user_id = text_of(owner.euid);
  entry.group_id = text_of(owner.gid);
  entry.effective_group_id = text_of(owner.egid);
}

// The owner, from status.
void read_owner(int proc_fd, PidPath& path, ProcessEntry& entry) {
  const auto text = ReadLane::shared().read_text(proc_fd, path.file("status"), 4096);
  if (text) set_owner(entry, parse_proc_status_owner(text->text));
}

std::string no_name(std::uint32_t pid) {
  if (pid == 0) return "Idle";
  if (pid == 4) return "System";
  return "<no name> Process " + std::to_string(pid);
}

// pids under /proc, ascending. False when /proc cannot be listed.
bool list_pids(int proc_fd, std::vector<std::uint32_t>& pids) {
  const int fd = ::openat(proc_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* ent = ::readdir(dir)) {
    const char* name = ent->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    const char* end = name + std::strlen(name);
    std::uint32_t pid = 0;
    auto [stop, ec] = std::from_chars(name, end, pid);
    if (ec == std::errc() && stop == end) pids.push_back(pid);
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return true;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A sampling refresh reads the memory of a process that did not run in its
// second only in its turn of the sweep: its resident memory can only have
// shrunk since (reclaimed), so the figure is at most this old.
constexpr std::uint64_t kSweepSlots = 10;
constexpr std::uint64_t kSweepNs = kSweepSlots * 1'000'000'000;
// The processes holding the most memory are read every second: the frame's
// leaders (FrameLeaders::kLeaders) and a few more that may overtake them.
constexpr std::size_t kMemoryLeaders = 8;

// Whether /proc is this program's own (its pids are this process's pid
// namespace's): only then does a pid name the same process to the CPU clocks.
bool proc_is_own(int proc_fd) {
  char link[32];
  const ssize_t n = ::readlinkat(proc_fd, "self", link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  return std::to_string(::getpid()) == link;
}

std::atomic<std::size_t> g_kept_files{0};

// Kept descriptors sit from here up, so a library that still uses select()
// (which cannot see past 1024) finds the low numbers free.
constexpr int kKeptFrom = 1024;

std::size_t kept_files_bound() {
  // Once: the soft limit raised as far as the hard one allows, and a
  // quarter of it (at least 2048) left to the rest of the program.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const std::uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? std::uint64_t{1} << 20 : limit.rlim_cur;
  const std::uint64_t room = std::max<std::uint64_t>(2048, soft / 4) + kKeptFrom;
  return soft > room ? static_cast<std::size_t>(soft - room) : 0;
}

}  // namespace

std::size_t KeptFile::most() {
  static const std::size_t bound = kept_files_bound();
  return bound;
}

std::size_t KeptFile::kept() { return g_kept_files.load(std::memory_order_relaxed); }

bool KeptFile::keep(int fd) {
  reset();
  if (fd < 0) return false;
  if (g_kept_files.fetch_add(1, std::memory_order_relaxed) >= most()) {
    g_kept_files.fetch_sub(1, std::memory_order_relaxed);
    ::close(fd);
    return false;
  }
  if (fd < kKeptFrom) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kKeptFrom);
    ::close(fd);
    if (high < 0) {
      g_kept_files.fetch_sub(1, std::memory_order_relaxed);
      return false;
    }
    fd = high;
  }
  fd_ = fd;
  return true;
}

void KeptFile::reset() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  g_kept_files.fetch_sub(1, std::memory_order_relaxed);
}

ProcessTable::ProcessTable(MachineRoots roots, ProcessTableOptions options)
    : roots_(std::move(roots)), options_(std::move(options)) {
  if (options_.clock_ticks <= 0) options_.clock_ticks = ::sysconf(_SC_CLK_TCK);
  if (options_.clock_ticks <= 0) options_.clock_ticks = 100;
  if (options_.page_size <= 0) options_.page_size = ::sysconf(_SC_PAGESIZE);
  if (options_.page_size <= 0) options_.page_size = 4096;
  if (!options_.now_ns) {
    options_.now_ns = [] {
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC, &t);
      return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
  }
  if (!options_.now_seconds) {
    options_.now_seconds = [] {
      const auto since = std::chrono::system_clock::now().time_since_epoch();
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
      return static_cast<std::uint64_t>(secs < 0 ? 0 : secs);
    };
  }
  open_proc();
  // A tree's pids are not this machine's: its processes are read from stat
  // alone, unless the test gives it clocks.
  if (options_.cpu_ns) {
    sampling_ = true;
  } else if (proc_fd_ >= 0 && proc_is_kernel_ && roots_.proc == "/proc" && proc_is_own(proc_fd_)) {
    sampling_ = real_clocks_ = true;
  }
}

ProcessTable::~ProcessTable() {
  if (proc_fd_ >= 0) ::close(proc_fd_);
}

bool ProcessTable::open_proc() {
  if (proc_fd_ < 0) {
    proc_fd_ = ::open(roots_.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    proc_is_kernel_ = proc_fd_ >= 0 && is_kernel_folder(proc_fd_);
  }
  return proc_fd_ >= 0;
}

ProcessTable::Machine ProcessTable::read_machine(const std::string* machine_stat) {
  Machine machine;
  machine.now = options_.now_seconds();
  std::optional<std::string> read;
  if (machine_stat == nullptr) read = read_machine_file_at(proc_fd_, "stat", kTableLimit);
  if (const std::string* text = machine_stat != nullptr ? machine_stat : read ? &*read : nullptr) {
    const ProcStatMachine parsed = parse_proc_stat_machine(*text);
    machine.total_ticks = parsed.total_ticks;
    machine.cpu_count = parsed.cpu_count;
    if (!boot_time_ && parsed.boot_time) boot_time_ = parsed.boot_time;
  }
  if (!boot_time_) {
    char buf[128];
    if (auto text = read_machine_file_into(proc_fd_, "uptime", buf, sizeof buf)) {
      if (auto up = parse_proc_uptime(*text); up && *up <= machine.now) boot_time_ = machine.now - *up;
    }
  }
  return machine;
}

bool ProcessTable::pids_unchanged() {
  new_pids_.reset();
  char buf[256];
  const auto text = proc_is_kernel_ ? read_kernel_file_into(proc_fd_, "loadavg", buf, sizeof buf)
                                    : read_machine_file_into(proc_fd_, "loadavg", buf, sizeof buf);
  const std::optional<std::uint32_t> last = text ? last_pid_of_loadavg(*text) : std::nullopt;
  if (!last) {
    listed_last_pid_.reset();
    return false;
  }
  if (listed_last_pid_ == last) return true;
  if (listed_last_pid_) new_pids_.emplace(*listed_last_pid_, *last);
  listed_last_pid_ = last;
  return false;
}

std::optional<std::uint64_t> ProcessTable::cpu_time(std::uint32_t pid, Tracking& tracking) {
  if (!real_clocks_) return options_.cpu_ns(pid);
  // Every thread's time summed, for any user's process, without a file:
  // far cheaper than stat. It fails (ESRCH, EINVAL) once the process has gone.
  if (tracking.clock == 0) {
    clockid_t clock{};
    if (const int error = ::clock_getcpuclockid(static_cast<pid_t>(pid), &clock); error != 0) {
      // Refused for another reason than the process being gone: its stat
      // tells its time instead.
      if (error != ESRCH) tracking.ticks_from_stat = true;
      return std::nullopt;
    }
    tracking.clock = static_cast<int>(clock);
  }
  timespec t{};
  if (::clock_gettime(static_cast<clockid_t>(tracking.clock), &t) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

bool ProcessTable::has_cpu_clock(std::uint32_t pid) const {
  if (!real_clocks_) return options_.cpu_ns(pid).has_value();
  clockid_t clock{};
  return ::clock_getcpuclockid(static_cast<pid_t>(pid), &clock) == 0;
}

void ProcessTable::refresh(const ProcessRefreshKind& kind, const std::string* machine_stat) {
  if (!open_proc()) return;
  // The details (start-up, "processes") read every stat; otherwise a process
  // known and sampled has its stat read again only when a view shows it.
  const bool every_stat = !sampling_ || kind.environ;
  // No pid handed out since the last listing: no process can be new. One
  // that ended is found by its clock, so the table never keeps it. A few
  // handed out: only they can be new processes, and asking each for its
  // clock costs less than listing every process (a thread's pid has none).
  const bool unchanged = sampling_ && pids_unchanged();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> probe;
  if (sampling_ && !unchanged && !every_stat && new_pids_ && new_pids_->first < new_pids_->second &&
      new_pids_->second - new_pids_->first <= entries_.size() / 2 + 64) {
    probe = new_pids_;
  }
  const bool list = every_stat || (!unchanged && !probe);
  std::vector<std::uint32_t> pids;
  if (list) {
    pids.reserve(entries_.size() + 64);
    if (!list_pids(proc_fd_, pids)) {
      listed_last_pid_.reset();
      return;
    }
  }
  const Machine machine = read_machine(machine_stat);
  ++refreshes_;
  refresh_ns_ = options_.now_ns();
  last_kind_ = kind;
  last_machine_ = std::make_unique<Machine>(machine);
  io_due_.clear();

  // A known pid handed out again since the last listing may be another
  // process now: its stat's start tells.
  const auto maybe_reused = [this](std::uint32_t pid) {
    if (!new_pids_) return false;
    const auto [after, upto] = *new_pids_;
    return after < upto ? pid > after && pid <= upto : pid > after || pid <= upto;
  };
  const auto read_known = [&](std::uint32_t pid, ProcessEntry& entry, Tracking& tracking) {
    if (every_stat || maybe_reused(pid)) return read_process(pid, false, kind, machine, entry, tracking);
    return sample_process(pid, kind, machine, entry, tracking);
  };
  // The processes that ended: their children have a new parent.
  std::vector<std::uint32_t> gone;

  auto e = entries_.begin();
  auto t = tracking_.begin();
  if (!list) {
    while (e != entries_.end()) {
      if (read_known(e->first, e->second, t->second)) {
        ++e;
        ++t;
      } else {
        gone.push_back(e->first);
        e = entries_.erase(e);
        t = tracking_.erase(t);
        ++changes_;
      }
    }
    for (std::uint32_t pid = probe ? probe->first + 1 : 1; probe && pid <= probe->second && pid != 0; ++pid) {
      if (entries_.count(pid) != 0 || !has_cpu_clock(pid)) continue;
      ProcessEntry entry;
      Tracking tracking;
      if (read_process(pid, true, kind, machine, entry, tracking)) {
        entries_.emplace(pid, std::move(entry));
        tracking_.emplace(pid, std::move(tracking));
        ++changes_;
      }
    }
  } else {
    // Both lists are ascending, so one merge pass adds, updates and drops.
    for (const std::uint32_t pid : pids) {
      while (e != entries_.end() && e->first < pid) {
        gone.push_back(e->first);
        e = entries_.erase(e);
        t = tracking_.erase(t);
        ++changes_;
      }
      if (e != entries_.end() && e->first == pid) {
        if (read_known(pid, e->second, t->second)) {
          ++e;
          ++t;
        } else {
          gone.push_back(e->first);
          e = entries_.erase(e);
          t = tracking_.erase(t);
          ++changes_;
        }
        continue;
      }
      ProcessEntry entry;
      Tracking tracking;
      if (read_process(pid, true, kind, machine, entry, tracking)) {
        entries_.emplace_hint(e, pid, std::move(entry));
        tracking_.emplace_hint(t, pid, std::move(tracking));
        ++changes_;
      }
    }
    if (e != entries_.end()) ++changes_;
    for (auto rest = e; rest != entries_.end(); ++rest) gone.push_back(rest->first);
    entries_.erase(e, entries_.end());
    tracking_.erase(t, tracking_.end());
  }

  if (!gone.empty() && !every_stat) {
    // Reparented (to the nearest subreaper, or PID 1): their stat says to whom.
    std::sort(gone.begin(), gone.end());
    auto te = tracking_.begin();
    for (auto ee = entries_.begin(); ee != entries_.end();) {
      Tracking& tracking = te->second;
      const auto parent = ee->second.parent;
      if (parent && tracking.stat_refresh != refreshes_ && std::binary_search(gone.begin(), gone.end(), *parent) &&
          !read_process(ee->first, false, kind, machine, ee->second, tracking)) {
        ee = entries_.erase(ee);
        te = tracking_.erase(te);
        ++changes_;
        continue;
      }
      ++ee;
      ++te;
    }
  }

  if (!io_due_.empty()) {
    std::vector<std::uint32_t> due;
    due.swap(io_due_);
    read_io_of(due);
  }

  if (sampling_) {
    // The next refresh reads these processes' memory whether they ran or not.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> most;
    for (const auto& [pid, entry] : entries_) {
      if (most.size() < kMemoryLeaders) {
        most.emplace_back(entry.memory, pid);
        std::push_heap(most.begin(), most.end(), std::greater<>());
      } else if (entry.memory > most.front().first) {
        std::pop_heap(most.begin(), most.end(), std::greater<>());
        most.back() = {entry.memory, pid};
        std::push_heap(most.begin(), most.end(), std::greater<>());
      }
    }
    memory_leaders_.clear();
    for (const auto& [memory, pid] : most) memory_leaders_.push_back(pid);
    std::sort(memory_leaders_.begin(), memory_leaders_.end());
  }
}

void ProcessTable::set_cpu_share(std::uint64_t cpu_ns, bool is_new, const Machine& machine, ProcessEntry& entry,
                                 Tracking& tracking) {
  // In the machine's clock ticks, so the share has /proc/stat's time base.
  const double ticks_per_ns = static_cast<double>(options_.clock_ticks) / 1e9;
  const std::uint64_t prev_ns = is_new || tracking.prev_cpu_ns > cpu_ns ? 0 : tracking.prev_cpu_ns;
  const std::uint64_t prev_machine =
      is_new || tracking.prev_machine_ticks > machine.total_ticks ? 0 : tracking.prev_machine_ticks;
  const std::uint64_t machine_delta = machine.total_ticks - prev_machine;
  const double share = machine_delta == 0 ? 0.0
                                          : 100.0 * static_cast<double>(cpu_ns - prev_ns) * ticks_per_ns /
                                                static_cast<double>(machine_delta) * machine.cpu_count;
  // A process's time and the machine's are not read at the same instant, so
  // a process that used every processor can come out a little over them:
  // held at every processor's whole, where it leads.
  entry.cpu_usage = static_cast<float>(std::min(share, 100.0 * machine.cpu_count));
  tracking.prev_cpu_ns = cpu_ns;
  tracking.prev_machine_ticks = machine.total_ticks;
  tracking.cpu_refresh = refreshes_;
}

bool ProcessTable::read_statm(std::uint32_t pid, ProcessEntry& entry, Tracking& tracking, bool* other_program) {
  PidPath path(pid);
  char buf[256];
  std::optional<std::string_view> text;
  // Only the kernel's files are kept: a tree's may be replaced under them.
  if (proc_is_kernel_ && tracking.statm.fd() < 0 && KeptFile::kept() < KeptFile::most()) {
    tracking.statm.keep(open_machine_file(proc_fd_, path.file("statm")));
  }
  if (tracking.statm.fd() >= 0) {
    text = reread_machine_file_into(tracking.statm.fd(), proc_fd_, path.file("statm"), buf, sizeof buf);
  } else {
    // Past the bound of kept descriptors: opened, read and closed.
    text = proc_is_kernel_ ? read_kernel_file_into(proc_fd_, path.file("statm"), buf, sizeof buf)
                           : read_machine_file_into(proc_fd_, path.file("statm"), buf, sizeof buf);
  }
  const std::optional<ProcStatm> statm = text ? parse_proc_statm(*text) : std::nullopt;
  if (!statm) {
    // Kept open, it fails once its process has gone, even when the pid
    // names another one now.
    tracking.statm.reset();
    return false;
  }
  entry.memory = sysread::saturating_mul(statm->resident, static_cast<std::uint64_t>(options_.page_size));
  entry.virtual_memory = sysread::saturating_mul(statm->size, static_cast<std::uint64_t>(options_.page_size));
  *other_program = tracking.text_pages && *tracking.text_pages != statm->text;
  tracking.text_pages = statm->text;
  tracking.memory_ns = refresh_ns_;
  return true;
}

bool ProcessTable::sample_process(std::uint32_t pid, const ProcessRefreshKind& kind, const Machine& machine,
                                  ProcessEntry& entry, Tracking& tracking) {
  if (tracking.ticks_from_stat) return read_process(pid, false, kind, machine, entry, tracking);
  const std::optional<std::uint64_t> cpu_ns = cpu_time(pid, tracking);
  if (!cpu_ns) return false;
  // Less time than before: another process under the pid, which its start tells.
  if (*cpu_ns < tracking.prev_cpu_ns) return read_process(pid, false, kind, machine, entry, tracking);
  const bool ran = *cpu_ns != tracking.prev_cpu_ns;
  set_cpu_share(*cpu_ns, false, machine, entry, tracking);
  entry.run_time = boot_time_ ? saturating_sub(machine.now, entry.start_time) : 0;
  const bool swept = refreshes_ % kSweepSlots == pid % kSweepSlots || refresh_ns_ - tracking.memory_ns >= kSweepNs;
  if (kind.memory && (ran || swept || std::binary_search(memory_leaders_.begin(), memory_leaders_.end(), pid))) {
    bool other_program = false;
    // A file that fails, or another program's text: stat says what it is now.
    if (!read_statm(pid, entry, tracking, &other_program) || other_program) {
      return read_process(pid, false, kind, machine, entry, tracking);
    }
  }
  return true;
}

void ProcessTable::read_rows(const std::vector<std::uint32_t>& pids) {
  if (!last_machine_) return;
  for (const std::uint32_t pid : pids) {
    const auto e = entries_.find(pid);
    if (e == entries_.end()) continue;
    Tracking& tracking = tracking_.at(pid);
    if (tracking.stat_refresh == refreshes_) continue;
    if (!read_process(pid, false, last_kind_, *last_machine_, e->second, tracking)) {
      entries_.erase(e);
      tracking_.erase(pid);
      ++changes_;
    }
  }
}

bool ProcessTable::read_process(std::uint32_t pid, bool is_new, const ProcessRefreshKind& kind,
                                const Machine& machine, ProcessEntry& entry, Tracking& tracking) {
  PidPath path(pid);
  char buf[4096];
  // Each second's one read of every process: the file system was checked once.
  const auto stat_text = proc_is_kernel_ ? read_kernel_file_into(proc_fd_, path.file("stat"), buf, sizeof buf)
                                         : read_machine_file_into(proc_fd_, path.file("stat"), buf, sizeof buf);
  if (!stat_text) return false;
  const std::optional<ProcStat> st = parse_proc_stat(*stat_text);
  if (!st) return false;

  // Kernel threads have no executable, command line or environment; asking
  // costs a failed syscall each.
  const bool user_space = (st->flags & kProcFlagKernelThread) == 0;

  // A different start means the pid now belongs to another process.
  if (!is_new && st->starttime != tracking.start_ticks) {
    is_new = true;
    ++changes_;
  }
  bool renamed = false;
  tracking.stat_refresh = refreshes_;
  if (is_new) {
    entry = ProcessEntry{};
    tracking = Tracking{};
    tracking.stat_refresh = refreshes_;
    entry.pid = pid;
    tracking.start_ticks = st->starttime;
    tracking.first_refresh = refreshes_;
    tracking.comm.assign(st->comm);
    if (boot_time_) {
      entry.start_time =
          sysread::saturating_add(*boot_time_, st->starttime / static_cast<std::uint64_t>(options_.clock_ticks));
    }
  } else if (st->comm != tracking.comm) {
    // A user process that changed its name most likely ran exec: the program,
    // and what was read about it, changed. Kernel workers rename themselves
    // after the work they do; only the name follows.
    tracking.comm.assign(st->comm);
    if (user_space) {
      entry.cmd.clear();
      entry.exe.reset();
      entry.environ.clear();
      tracking.listed = false;
      tracking.texts.reset();
    }
    renamed = true;
  }

  entry.status = process_state_from_letter(st->state);
  tracking.nice = st->nice;
  entry.parent = st->ppid == 0 ? std::nullopt : std::optional<std::uint32_t>(st->ppid);
  entry.session_id = st->session;
  entry.run_time = boot_time_ ? saturating_sub(machine.now, entry.start_time) : 0;

  if (is_new || kind.memory) {
    entry.memory = sysread::saturating_mul(st->rss, static_cast<std::uint64_t>(options_.page_size));
    entry.virtual_memory = st->vsize;
    tracking.memory_ns = refresh_ns_;
  }

  // Read once a refresh: a stat read again for a row leaves the share as sampled.
  if ((is_new || kind.cpu) && tracking.cpu_refresh != refreshes_) {
    std::optional<std::uint64_t> cpu_ns;
    if (sampling_ && !tracking.ticks_from_stat) {
      // The CPU clock, in nanoseconds: stat's ticks are coarser.
      cpu_ns = cpu_time(pid, tracking);
      if (!cpu_ns && !tracking.ticks_from_stat) return false;
    }
    if (cpu_ns) {
      set_cpu_share(*cpu_ns, is_new, machine, entry, tracking);
    } else {
      const std::uint64_t proc_ticks = st->utime + st->stime;
      const std::uint64_t prev_proc = tracking.prev_proc_ticks > proc_ticks ? 0 : tracking.prev_proc_ticks;
      const std::uint64_t prev_machine =
          tracking.prev_machine_ticks > machine.total_ticks ? 0 : tracking.prev_machine_ticks;
      const std::uint64_t machine_delta = machine.total_ticks - prev_machine;
      const double share = machine_delta == 0 ? 0.0
                                              : 100.0 * static_cast<double>(proc_ticks - prev_proc) /
                                                    static_cast<double>(machine_delta) * machine.cpu_count;
      // Times read at different instants can add up to a little over every
      // processor: held there, so the process still leads in that second.
      entry.cpu_usage = static_cast<float>(std::min(share, 100.0 * machine.cpu_count));
      tracking.prev_proc_ticks = proc_ticks;
      tracking.prev_machine_ticks = machine.total_ticks;
      tracking.cpu_refresh = refreshes_;
    }
  }

  if (kind.disk_usage) io_due_.push_back(pid);

  const bool name_needed = is_new || renamed || (tracking.name_pending && kind.names_from_cmdline);
  const bool comm_cut = st->comm.size() >= kCommMax;

  // A name the kernel cut is completed from the executable or the command line.
  std::optional<std::string> exe;
  if (user_space && name_needed && comm_cut) exe = read_link(proc_fd_, path.file("exe"));
  std::vector<std::string> cmd;
  if (user_space && name_needed && comm_cut && !exe && kind.names_from_cmdline) {
    cmd = read_nul_list(proc_fd_, path.file("cmdline"));
  }
  if (name_needed) tracking.name_pending = user_space && comm_cut && !exe && !kind.names_from_cmdline;

  if (name_needed) {
    // comm is the name; where the kernel cut it, the full file name it was
    // cut from.
    entry.name.assign(st->comm);
    if (comm_cut) {
      const std::string_view from_exe = exe ? base_name(*exe) : std::string_view();
      const std::string_view from_cmd = cmd.empty() ? std::string_view() : base_name(cmd.front());
      if (from_exe.starts_with(st->comm)) entry.name.assign(from_exe);
      else if (from_cmd.starts_with(st->comm)) entry.name.assign(from_cmd);
    }
    if (entry.name.empty()) entry.name = no_name(pid);
  }

  // What the name needed is kept; the other details asked for are read when
  // an answer carries them (read_details), not on every refresh.
  tracking.user_space = user_space;
  if (kind.exe && !entry.exe) {
    if (exe) entry.exe = std::move(exe);
    else tracking.wanted |= kWantExe;
  }
  if (kind.cmd && entry.cmd.empty()) {
    if (!cmd.empty()) entry.cmd = std::move(cmd);
    else tracking.wanted |= kWantCmd;
  }
  if (kind.environ && entry.environ.empty()) tracking.wanted |= kWantEnviron;
  if (kind.cwd && !entry.cwd) tracking.wanted |= kWantCwd;
  if (kind.root && !entry.root) tracking.wanted |= kWantRoot;
  if (kind.user && !entry.user_id) tracking.wanted |= kWantUser;
  return true;
}

// One lane job reads the transfer counts of many processes in turn: io
// waits while its process runs exec (it takes the same lock), and a lane
// round trip per file costs more than the read. Kept descriptors are read
// again with pread; past the bound each file is opened, read and closed.
struct ProcessTable::IoBatch {
  struct Read {
    std::uint32_t pid = 0;
    std::shared_ptr<KeptFile> file;  // none, or not open: opened, read and closed
    std::string text;
    bool done = false;
    bool read = false;
  };
  std::mutex mutex;
  std::condition_variable moved;  // a file read, or the batch ended
  std::vector<Read> todo;
  std::size_t next = 0;  // the one being read, or todo.size()
  bool stop = false;     // the frame went on: stop after the current one
  bool started = false;
  bool ended = false;
  int proc_fd = -1;      // the batch's own: it may outlive the table
  bool kernel = false;

  ~IoBatch() {
    if (proc_fd >= 0) ::close(proc_fd);
  }
  std::optional<std::uint32_t> reading() {
    const std::lock_guard lock(mutex);
    if (ended || next >= todo.size()) return std::nullopt;
    return todo[next].pid;
  }

  void run() {
    {
      const std::lock_guard lock(mutex);
      started = true;
    }
    for (;;) {
      std::uint32_t pid = 0;
      std::shared_ptr<KeptFile> file;
      {
        const std::lock_guard lock(mutex);
        if (stop || next >= todo.size()) break;
        pid = todo[next].pid;
        file = todo[next].file;
      }
      PidPath path(pid);
      char buf[512];
      std::optional<std::string_view> text;
      if (file && file->fd() >= 0) {
        text = reread_machine_file_into(file->fd(), proc_fd, path.file("io"), buf, sizeof buf);
      } else {
        text = kernel ? read_kernel_file_into(proc_fd, path.file("io"), buf, sizeof buf)
                      : read_machine_file_into(proc_fd, path.file("io"), buf, sizeof buf);
      }
      const std::lock_guard lock(mutex);
      todo[next].read = text.has_value();
      if (text) todo[next].text.assign(*text);
      todo[next].done = true;
      ++next;
      moved.notify_all();
    }
    const std::lock_guard lock(mutex);
    ended = true;
    moved.notify_all();
  }
};

void ProcessTable::read_io_of(const std::vector<std::uint32_t>& pids) {
  std::erase_if(io_batches_, [](const std::shared_ptr<IoBatch>& b) {
    const std::lock_guard lock(b->mutex);
    return b->ended;
  });
  // What a batch left behind is reading now is stuck or nearly done: not
  // asked again. With two stuck, nothing is read until one comes back.
  std::vector<std::uint32_t> being_read;
  for (const auto& batch : io_batches_) {
    if (const auto pid = batch->reading()) being_read.push_back(*pid);
  }
  auto batch = std::make_shared<IoBatch>();
  std::vector<std::uint32_t> pending;
  for (const std::uint32_t pid : pids) {
    const auto t = tracking_.find(pid);
    if (t == tracking_.end() || t->second.io_refresh == refreshes_) continue;
    Tracking& tracking = t->second;
    if (io_batches_.size() >= 2 || std::find(being_read.begin(), being_read.end(), pid) != being_read.end()) {
      pending.push_back(pid);
      continue;
    }
    if (!tracking.io) tracking.io = std::make_shared<KeptFile>();
    if (proc_is_kernel_ && tracking.io->fd() < 0 && KeptFile::kept() < KeptFile::most()) {
      // Opening waits on nothing; the reads are the lane's.
      PidPath path(pid);
      tracking.io->keep(open_machine_file(proc_fd_, path.file("io")));
    }
    IoBatch::Read read;
    read.pid = pid;
    read.file = tracking.io;
    batch->todo.push_back(std::move(read));
  }
  bool ran = false;
  if (!batch->todo.empty()) {
    batch->proc_fd = ::fcntl(proc_fd_, F_DUPFD_CLOEXEC, 0);
    batch->kernel = proc_is_kernel_;
    if (batch->proc_fd >= 0) {
      // Awaited until the frame's deadline while it moves on; one file
      // that holds it a read's wait leaves the rest to the next frame.
      const auto frame_due = ReadLane::read_deadline_of_frame();
      const auto slice = [&frame_due] { return std::min(frame_due, ReadLane::Clock::now() + ReadLane::kReadWait); };
      const auto outcome = ReadLane::shared().run("", [batch] { batch->run(); }, slice());
      ran = true;
      std::unique_lock lock(batch->mutex);
      for (std::size_t seen = batch->next; outcome == ReadLane::Outcome::pending && !batch->ended &&
                                           batch->next > 0 && ReadLane::Clock::now() < frame_due;
           seen = batch->next) {
        if (!batch->moved.wait_until(lock, slice(), [&] { return batch->ended || batch->next != seen; })) break;
      }
    }
  }
  std::vector<IoBatch::Read> done;
  {
    const std::lock_guard lock(batch->mutex);
    batch->stop = true;
    for (IoBatch::Read& read : batch->todo) {
      if (read.done || !ran) done.push_back(std::move(read));
      else pending.push_back(read.pid);
    }
    // One the lane has not started yet never will (or stops at once).
    if (!batch->ended && batch->started) io_batches_.push_back(batch);
  }
  for (IoBatch::Read& read : done) {
    Tracking& tracking = tracking_.at(read.pid);
    const bool unread = !ran || !read.read;
    take_io(entries_.at(read.pid), tracking, unread ? std::nullopt : std::optional<std::string_view>(read.text), false);
  }
  for (const std::uint32_t pid : pending) take_io(entries_.at(pid), tracking_.at(pid), std::nullopt, true);
}

void ProcessTable::take_io(ProcessEntry& entry, Tracking& tracking, const std::optional<std::string_view>& io_text,
                           bool pending) {
  const bool first_sight = tracking.first_refresh == refreshes_;
  const bool measured = tracking.io_known && refresh_ns_ > tracking.io_ns;
  const std::uint64_t span_ns = refresh_ns_ - tracking.io_ns;
  tracking.io_refresh = refreshes_;
  if (pending && tracking.io_known) {
    // Not back in time: the figure stays as last read, and the next refresh
    // differences from the reading it had.
    tracking.io_refresh = refreshes_ - 1;
    return;
  }
  tracking.read_rate.reset();
  tracking.written_rate.reset();
  tracking.storage_read_rate.reset();
  tracking.storage_written_rate.reset();
  const std::optional<ProcIo> io = io_text ? parse_proc_io(*io_text) : std::nullopt;
  if (!io) {
    // Another user's, mostly: unknown, not idle.
    entry.disk_usage.read_bytes = 0;
    entry.disk_usage.written_bytes = 0;
    entry.disk_usage.readable = false;
    return;
  }
  entry.disk_usage.readable = true;
  entry.disk_usage.total_read_bytes = io->rchar;
  entry.disk_usage.total_written_bytes = io->wchar;
  if (tracking.io_known || first_sight) {
    // A process first seen in this refresh transferred all it has since the
    // one before; one seen earlier but never read has no difference yet.
    entry.disk_usage.read_bytes = saturating_sub(io->rchar, tracking.prev_read);
    entry.disk_usage.written_bytes = saturating_sub(io->wchar, tracking.prev_written);
  } else {
    entry.disk_usage.read_bytes = 0;
    entry.disk_usage.written_bytes = 0;
  }
  if (measured) {
    const auto rate = [span_ns](std::uint64_t bytes) {
      return static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes) * 1e9 / static_cast<double>(span_ns)));
    };
    tracking.read_rate = rate(entry.disk_usage.read_bytes);
    tracking.written_rate = rate(entry.disk_usage.written_bytes);
  }
  // What reached storage: a write truncated away before it was written back
  // is taken off again (and may leave the net count lower than before: 0).
  const std::uint64_t storage_written = saturating_sub(io->write_bytes, io->cancelled_write_bytes);
  if (measured) {
    const auto rate = [span_ns](std::uint64_t bytes) {
      return static_cast<std::uint64_t>(std::llround(static_cast<double>(bytes) * 1e9 / static_cast<double>(span_ns)));
    };
    tracking.storage_read_rate = rate(saturating_sub(io->read_bytes, tracking.prev_storage_read));
    tracking.storage_written_rate = rate(saturating_sub(storage_written, tracking.prev_storage_written));
  }
  tracking.prev_storage_read = io->read_bytes;
  tracking.prev_storage_written = storage_written;
  tracking.prev_read = io->rchar;
  tracking.prev_written = io->wchar;
  tracking.io_known = true;
  tracking.io_ns = refresh_ns_;
}

void ProcessTable::read_io(const std::vector<std::uint32_t>& pids) { read_io_of(pids); }

void ProcessTable::read_io_all() {
  std::vector<std::uint32_t> pids;
  pids.reserve(entries_.size());
  for (const auto& [pid, entry] : entries_) pids.push_back(pid);
  read_io_of(pids);
}

// One lane job reads the texts of many processes in turn, handing each out
// as it is read: a lane round trip per file costs more than the read itself.
struct ProcessTable::TextBatch {
  struct Read {
    std::uint32_t pid = 0;
    std::uint64_t start_ticks = 0;
    bool user_space = true;
    bool texts = true;    // command line and owner
    bool cgroup = false;  // the cgroup
    std::string command_line;
    ProcOwner owner;
    bool owner_read = false;
    std::string cgroup_path;
    bool cgroup_read = false;
  };
  std::mutex mutex;
  std::vector<Read> todo;        // in the order read
  std::size_t next = 0;          // the one being read, or todo.size()
  std::vector<Read> done;        // read, not yet taken in
  bool superseded = false;       // a newer batch reads the rest: stop after the current one
  bool started = false;          // a lane thread took it up
  bool ended = false;
  int proc_fd = -1;              // the batch's own: it may outlive the table

  ~TextBatch() {
    if (proc_fd >= 0) ::close(proc_fd);
  }
  // The pid it is reading now; nothing when it has ended.
  std::optional<std::uint32_t> reading() {
    const std::lock_guard lock(mutex);
    if (ended || next >= todo.size()) return std::nullopt;
    return todo[next].pid;
  }

  void run() {
    {
      const std::lock_guard lock(mutex);
      if (ended) return;  // given up before it started
      started = true;
    }
    for (;;) {
      Read read;
      {
        const std::lock_guard lock(mutex);
        if (superseded || next >= todo.size()) break;
        read = todo[next];
      }
      PidPath path(read.pid);
      if (read.user_space && read.texts) {
        // Already on the lane: read here, one file after the other.
        for (const std::string& arg : nul_list_of(read_machine_text(proc_fd, path.file("cmdline"), kProcessTextLimit))) {
          if (!read.command_line.empty()) read.command_line += ' ';
          read.command_line += arg;
        }
      }
      char buf[4096];
      if (read.texts) {
        if (const auto status = read_machine_file_into(proc_fd, path.file("status"), buf, sizeof buf)) {
          read.owner = parse_proc_status_owner(*status);
          read.owner_read = true;
        }
      }
      if (read.cgroup) {
        if (const auto cgroup = read_machine_file_into(proc_fd, path.file("cgroup"), buf, sizeof buf)) {
          read.cgroup_read = true;
          if (const auto at = systemd_cgroup_path(*cgroup)) read.cgroup_path.assign(*at);
        }
      }
      const std::lock_guard lock(mutex);
      done.push_back(std::move(read));
      ++next;
    }
    const std::lock_guard lock(mutex);
    ended = true;
  }
};

void ProcessTable::take_text_batches() {
  for (const auto& batch : text_batches_) {
    std::vector<TextBatch::Read> done;
    {
      const std::lock_guard lock(batch->mutex);
      done.swap(batch->done);
    }
    for (TextBatch::Read& read : done) {
      const auto e = entries_.find(read.pid);
      if (e == entries_.end()) continue;
      Tracking& tracking = tracking_.at(read.pid);
      if (tracking.start_ticks != read.start_ticks) continue;  // another process now
      ProcessEntry& entry = e->second;
      if (read.cgroup && !tracking.app_kept) {
        // One that cannot be read is not asked again once the process is settled.
        if (read.cgroup_read) tracking.app = app_of(read.cgroup_path);
        tracking.app_kept = !boot_time_ || entry.run_time >= kCgroupSettledSeconds;
      }
      if (!read.texts || tracking.listed) continue;
      if (!entry.user_id && read.owner_read) set_owner(entry, read.owner);
      auto texts = std::make_shared<ProcessTexts>();
      texts->command_line = std::move(read.command_line);
      if (read.owner.uid) texts->user = user_name(*read.owner.uid);
      else if (entry.user_id) texts->user = *entry.user_id;
      tracking.texts = std::move(texts);
      tracking.listed = true;
    }
  }
  std::erase_if(text_batches_, [](const std::shared_ptr<TextBatch>& b) {
    const std::lock_guard lock(b->mutex);
    return b->ended && b->done.empty();
  });
}

std::shared_ptr<const ProcessApp> ProcessTable::app_of(std::string_view cgroup_path) {
  if (const auto it = apps_.find(cgroup_path); it != apps_.end()) return it->second;
  if (apps_.size() >= kMostCgroups) apps_.clear();
  auto app = std::make_shared<const ProcessApp>(classify_cgroup_path(cgroup_path));
  apps_.emplace(std::string(cgroup_path), app);
  return app;
}

void ProcessTable::read_list_texts(bool cgroups) {
  const auto frame_due = ReadLane::read_deadline_of_frame();
  // A batch stuck on one file past a read's wait is left to it, and a second
  // batch reads the rest in the same frame.
  for (int round = 0; round < 2; ++round) {
    take_text_batches();
    // What a live batch is reading now is stuck or nearly done: not asked again.
    std::vector<std::uint32_t> being_read;
    for (const auto& batch : text_batches_) {
      if (const auto pid = batch->reading()) being_read.push_back(*pid);
    }
    auto batch = std::make_shared<TextBatch>();
    auto t = tracking_.begin();
    for (auto& [pid, entry] : entries_) {
      Tracking& tracking = (t++)->second;
      // Kernel threads stay where the kernel keeps them: nothing to read.
      const bool cgroup = cgroups && tracking.user_space && !tracking.app_kept;
      if (tracking.listed && !cgroup) continue;
      if (std::find(being_read.begin(), being_read.end(), pid) != being_read.end()) continue;
      TextBatch::Read read;
      read.pid = pid;
      read.start_ticks = tracking.start_ticks;
      read.user_space = tracking.user_space;
      read.texts = !tracking.listed;
      read.cgroup = cgroup;
      batch->todo.push_back(std::move(read));
    }
    // At most two batches at a time, so two stuck command lines leave the lane
    // a thread; with two stuck, new texts wait for one of them to come back.
    if (batch->todo.empty() || text_batches_.size() >= 2) return;
    batch->proc_fd = ::fcntl(proc_fd_, F_DUPFD_CLOEXEC, 0);
    if (batch->proc_fd < 0) return;
    // Whatever older batches have not read yet, this one reads.
    for (const auto& older : text_batches_) {
      const std::lock_guard lock(older->mutex);
      older->superseded = true;
    }
    text_batches_.push_back(batch);
    const auto wait = std::min(frame_due, ReadLane::Clock::now() + ReadLane::kReadWait);
    const auto outcome = ReadLane::shared().run("process texts " + std::to_string(++text_batches_started_),
                                                [batch] { batch->run(); }, wait);
    {
      // One no lane thread took up within its wait (every thread busy) never
      // runs: it must not keep one of the two places, or no text is read again.
      const std::lock_guard lock(batch->mutex);
      if (!batch->started) batch->ended = true;
    }
    take_text_batches();
    if (outcome == ReadLane::Outcome::done || ReadLane::Clock::now() >= frame_due) return;
    // Still reading after a read's wait: slow, or stuck on one file.
    if (!batch->reading()) return;
  }
}

const std::string& ProcessTable::user_name(std::uint32_t uid) {
  auto it = user_names_.find(uid);
  if (it != user_names_.end()) return it->second;
  // An unknown uid: /etc/passwd is read again if it changed since.
  const std::filesystem::path passwd = roots_.etc / "passwd";
  struct stat st{};
  if (::stat(passwd.c_str(), &st) == 0) {
    const std::pair<std::int64_t, std::int64_t> stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (stamp != passwd_stamp_) {
      passwd_stamp_ = stamp;
      if (auto text = read_machine_file(passwd, kTableLimit)) user_names_ = parse_passwd_names(*text);
    }
  }
  it = user_names_.find(uid);
  if (it != user_names_.end()) return it->second;
  // Kept, so the next process of this uid asks nothing.
  return user_names_.emplace(uid, std::to_string(uid)).first->second;
}

ProcessListFacts ProcessTable::facts_of(const Tracking& tracking) const {
  const std::string_view user = tracking.texts ? std::string_view(tracking.texts->user) : std::string_view();
  const std::string_view line = tracking.texts ? std::string_view(tracking.texts->command_line) : std::string_view();
  ProcessListFacts facts{tracking.start_ticks, tracking.texts, user, line, tracking.read_rate, tracking.written_rate,
                         {}, {}, tracking.nice, tracking.app};
  // Storage rates only from io read for this refresh: a rate left from an
  // earlier one would credit a process with what it no longer does.
  if (tracking.io_refresh == refreshes_) {
    facts.storage_read_rate = tracking.storage_read_rate;
    facts.storage_written_rate = tracking.storage_written_rate;
  }
  return facts;
}

std::optional<ProcessListFacts> ProcessTable::list_facts(std::uint32_t pid) const {
  const auto t = tracking_.find(pid);
  if (t == tracking_.end()) return std::nullopt;
  return facts_of(t->second);
}

const ProcessEntry* ProcessTable::find(std::uint32_t pid) const {
  const auto e = entries_.find(pid);
  return e == entries_.end() ? nullptr : &e->second;
}

void ProcessTable::read_details() {
  auto t = tracking_.begin();
  for (auto& [pid, entry] : entries_) {
    Tracking& tracking = (t++)->second;
    if (tracking.wanted != 0) read_wanted(pid, entry, tracking);
  }
}

void ProcessTable::read_wanted(std::uint32_t pid, ProcessEntry& entry, Tracking& tracking) {
  // Asked once: a detail that cannot be read stays empty or null.
  const std::uint8_t wanted = tracking.wanted;
  tracking.wanted = 0;
  PidPath path(pid);
  // Kernel threads have no executable, command line or environment; asking
  // costs a failed syscall each.
  const bool user_space = tracking.user_space;
  if ((wanted & kWantExe) && user_space && !entry.exe) entry.exe = read_link(proc_fd_, path.file("exe"));
  if ((wanted & kWantCmd) && user_space && entry.cmd.empty()) {
    entry.cmd = read_nul_list(proc_fd_, path.file("cmdline"));
  }
  if ((wanted & kWantEnviron) && user_space && entry.environ.empty()) {
    entry.environ = read_nul_list(proc_fd_, path.file("environ"));
  }
  if ((wanted & kWantCwd) && !entry.cwd) entry.cwd = read_link(proc_fd_, path.file("cwd"));
  if ((wanted & kWantRoot) && !entry.root) entry.root = read_link(proc_fd_, path.file("root"));
  if ((wanted & kWantUser) && !entry.user_id) read_owner(proc_fd_, path, entry);
}

}  // namespace orbel
