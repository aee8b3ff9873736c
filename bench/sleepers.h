// Sleeping child processes for the benchmarks that need a busy machine's
// process count: they sleep until killed, and die with the benchmark too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace orbel::bench {

class Sleepers {
 public:
  // Each child holds `extra_descriptors` more descriptors (on /dev/null)
  // beside stdin, stdout and stderr.
  explicit Sleepers(int count, int extra_descriptors = 0) {
    std::vector<int> extra;
    for (int i = 0; i < extra_descriptors; ++i) extra.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        for (const int fd : extra) ::fcntl(fd, F_SETFD, 0);
        for (;;) ::pause();
      }
      if (pid < 0) {
        std::perror("fork");
        break;
      }
      pids_.push_back(pid);
    }
    for (const int fd : extra) ::close(fd);
  }
  ~Sleepers() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace orbel::bench
