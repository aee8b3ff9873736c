#include "end_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "machine_file.h"
#include "process_files.h"
#include "process_parsers.h"

namespace orbel {

namespace {

// kthreadd: the parent of every kernel thread.
constexpr std::uint32_t kKernelThreads = 2;

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_through(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

struct StatFacts {
  std::uint64_t start_ticks = 0;
  std::uint32_t ppid = 0;
  bool kernel_thread = false;
  int nice = 0;
};

std::optional<StatFacts> read_stat(int proc_fd, std::uint32_t pid) {
  PidPath path(pid);
  char buf[4096];
  const auto text = read_machine_file_into(proc_fd, path.file("stat"), buf, sizeof buf);
  if (!text) return std::nullopt;
  const auto st = parse_proc_stat(*text);
  if (!st) return std::nullopt;
  return StatFacts{st->starttime, st->ppid, (st->flags & kProcFlagKernelThread) != 0, st->nice};
}

// A kernel thread carries the kernel's flag; a child of kthreadd is one too,
// where pid 2 is kthreadd (not in a container's own pid space).
bool is_kernel_thread(int proc_fd, const StatFacts& st) {
  if (st.kernel_thread) return true;
  if (st.ppid != kKernelThreads) return false;
  const auto parent = read_stat(proc_fd, kKernelThreads);
  return parent && parent->kernel_thread;
}

// Whether `pid` is `self` or descends from it: its parents are followed up
// to the first process. A loop (parents read while processes come and go)
// ends the walk.
bool descends_from(int proc_fd, std::uint32_t pid, std::uint32_t self) {
  std::set<std::uint32_t> seen;
  while (pid > 1 && seen.insert(pid).second) {
    if (pid == self) return true;
    const auto st = read_stat(proc_fd, pid);
    if (!st) return false;
    pid = st->ppid;
  }
  return pid == self;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The process the person saw, opened and checked: what end_process and
// set_priority both refuse, they refuse here.
struct SeenProcess {
  Fd proc_fd;
  Fd pidfd;
  StatFacts stat;
  std::optional<ProcessRefusal> refused;

  SeenProcess(const std::filesystem::path& proc, std::uint32_t pid, std::uint64_t start_ticks, pid_t self) {
    refused = open(proc, pid, start_ticks, self);
  }

 private:
  std::optional<ProcessRefusal> open(const std::filesystem::path& proc, std::uint32_t pid, std::uint64_t start_ticks,
                                     pid_t self) {
    if (pid <= 1) return ProcessRefusal::of_the_system;
    // pid_t is signed: a larger number names no process.
    if (pid > 0x3fffffffu) return ProcessRefusal::ended;
    proc_fd.reset(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc_fd.get() < 0) return ProcessRefusal::ended;

    // Opened first, checked after: the handle stays with the process it named,
    // so a stat that still shows the start seen means the handle is that one.
    pidfd.reset(open_pidfd(static_cast<pid_t>(pid)));
    if (pidfd.get() < 0) {
      if (errno == EPERM || errno == EACCES) return ProcessRefusal::not_permitted;
      return ProcessRefusal::ended;
    }
    const auto st = read_stat(proc_fd.get(), pid);
    if (!st || st->start_ticks != start_ticks) return ProcessRefusal::ended;
    stat = *st;
    if (is_kernel_thread(proc_fd.get(), *st)) return ProcessRefusal::of_the_system;
    if (self > 0 && descends_from(proc_fd.get(), pid, static_cast<std::uint32_t>(self))) {
      return ProcessRefusal::of_orbel;
    }
    return std::nullopt;
  }
};

// Whether the process is still alive: the handle names it even after its pid
// is reused, so a priority set by pid before this answered yes reached it.
bool still_running(int pidfd) { return send_through(pidfd, 0) == 0 || errno == EPERM; }

// The threads of `pid` now, the process's own first.
std::vector<std::uint32_t> list_threads(int proc_fd, std::uint32_t pid) {
  std::vector<std::uint32_t> tids;
  PidPath path(pid);
  const int fd = ::openat(proc_fd, path.file("task"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tids;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return tids;
  }
  while (const dirent* ent = ::readdir(dir)) {
    const char* name = ent->d_name;
    const char* end = name + std::strlen(name);
    std::uint32_t tid = 0;
    const auto [stop, ec] = std::from_chars(name, end, tid);
    if (ec == std::errc() && stop == end && stop != name) tids.push_back(tid);
  }
  ::closedir(dir);
  std::sort(tids.begin(), tids.end());
  std::stable_partition(tids.begin(), tids.end(), [pid](std::uint32_t t) { return t == pid; });
  return tids;
}

// Whether this program may change the process's priority at all: the
// kernel's rule, its real or effective user is our effective one. Asked only
// once the kernel refused, and read here as stat is: nothing of this command
// waits on the lane.
bool ours(int proc_fd, std::uint32_t pid) {
  PidPath path(pid);
  char buf[4096];
  const auto text = read_machine_file_into(proc_fd, path.file("status"), buf, sizeof buf);
  if (!text) return false;
  const ProcOwner owner = parse_proc_status_owner(*text);
  const std::uint32_t me = ::geteuid();
  return owner.uid == me || owner.euid == me;
}

}  // namespace

std::optional<ProcessRefusal> end_process(const std::filesystem::path& proc, std::uint32_t pid, std::uint64_t start_ticks,
                                       bool force, pid_t self) {
  const SeenProcess seen(proc, pid, start_ticks, self);
  if (seen.refused) return seen.refused;
  if (send_through(seen.pidfd.get(), force ? SIGKILL : SIGTERM) != 0) {
    if (errno == EPERM) return ProcessRefusal::not_permitted;
    return ProcessRefusal::ended;
  }
  return std::nullopt;
}

std::optional<ProcessRefusal> set_priority(const std::filesystem::path& proc, std::uint32_t pid,
                                           std::uint64_t start_ticks, int nice, pid_t self) {
  const SeenProcess seen(proc, pid, start_ticks, self);
  if (seen.refused) return seen.refused;
  nice = std::clamp(nice, -20, 19);
  std::set<std::uint32_t> set;
  // One pass over the threads listed now; nothing when each is set or gone.
  auto set_each = [&]() -> std::optional<ProcessRefusal> {
    for (const std::uint32_t tid : list_threads(seen.proc_fd.get(), pid)) {
      if (set.count(tid) != 0) continue;
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
        set.insert(tid);
        continue;
      }
      const int error = errno;
      if (error == ESRCH) {
        // A thread that ended is no error; the process itself ending is.
        if (tid == pid) return ProcessRefusal::ended;
        continue;
      }
      if (error == EACCES || error == EPERM) {
        // The kernel says EACCES for a nice it will not lower to, EPERM for
        // another user's process; the owner is asked, as older kernels mix them.
        if (error == EACCES || (nice < seen.stat.nice && ours(seen.proc_fd.get(), pid))) {
          return ProcessRefusal::raise_not_permitted;
        }
        return ProcessRefusal::not_permitted;
      }
      return ProcessRefusal::ended;
    }
    return std::nullopt;
  };
  if (auto refused = set_each()) return refused;
  // Threads started during the pass were not listed: once more for them.
  if (auto refused = set_each()) return refused;
  // Set by pid: it was this process only if the process still runs now.
  if (!still_running(seen.pidfd.get())) return ProcessRefusal::ended;
  return std::nullopt;
}

}  // namespace orbel
