#include "end_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <set>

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
};

std::optional<StatFacts> read_stat(int proc_fd, std::uint32_t pid) {
  PidPath path(pid);
  char buf[4096];
  const auto text = read_machine_file_into(proc_fd, path.file("stat"), buf, sizeof buf);
  if (!text) return std::nullopt;
  const auto st = parse_proc_stat(*text);
  if (!st) return std::nullopt;
  return StatFacts{st->starttime, st->ppid, (st->flags & kProcFlagKernelThread) != 0};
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
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ProcessRefusal> end_process(const std::filesystem::path& proc, std::uint32_t pid, std::uint64_t start_ticks,
                                       bool force, pid_t self) {
  if (pid <= 1) return ProcessRefusal::of_the_system;
  // pid_t is signed: a larger number names no process.
  if (pid > 0x3fffffffu) return ProcessRefusal::ended;
  const Fd proc_fd(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc_fd.get() < 0) return ProcessRefusal::ended;

  // Opened first, checked after: the handle stays with the process it named,
  // so a stat that still shows the start seen means the handle is that one.
  const Fd pidfd(open_pidfd(static_cast<pid_t>(pid)));
  if (pidfd.get() < 0) {
    if (errno == EPERM || errno == EACCES) return ProcessRefusal::not_permitted;
    return ProcessRefusal::ended;
  }
  const auto st = read_stat(proc_fd.get(), pid);
  if (!st || st->start_ticks != start_ticks) return ProcessRefusal::ended;
  if (is_kernel_thread(proc_fd.get(), *st)) return ProcessRefusal::of_the_system;
  if (self > 0 && descends_from(proc_fd.get(), pid, static_cast<std::uint32_t>(self))) {
    return ProcessRefusal::of_orbel;
  }
  if (send_through(pidfd.get(), force ? SIGKILL : SIGTERM) != 0) {
    if (errno == EPERM) return ProcessRefusal::not_permitted;
    return ProcessRefusal::ended;
  }
  return std::nullopt;
}

}  // namespace orbel
