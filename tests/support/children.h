// Real processes a test starts and acts on: a child that waits (with a second
// thread when asked), its start and threads as /proc shows them, and a run of
// code as another user in a child of its own.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine_file.h"
#include "process_parsers.h"

namespace orbel::testing {

inline std::optional<ProcStat> proc_stat_of(const std::string& path, std::string& keep) {
  const auto text = read_machine_file_at(AT_FDCWD, path.c_str(), 4096);
  if (!text) return std::nullopt;
  keep = *text;
  return parse_proc_stat(keep);
}

// The threads of `pid`, as listed in /proc/PID/task.
inline std::vector<std::uint32_t> threads_of(std::uint32_t pid) {
  std::vector<std::uint32_t> tids;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return tids;
  while (const dirent* ent = ::readdir(dir)) {
    if (ent->d_name[0] >= '0' && ent->d_name[0] <= '9') tids.push_back(static_cast<std::uint32_t>(std::stoul(ent->d_name)));
  }
  ::closedir(dir);
  return tids;
}

// Each thread's nice value: field 19 of /proc/PID/task/TID/stat.
inline std::vector<int> thread_nices(std::uint32_t pid) {
  std::vector<int> nices;
  for (const std::uint32_t tid : threads_of(pid)) {
    std::string keep;
    const auto st = proc_stat_of("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat", keep);
    if (st) nices.push_back(st->nice);
  }
  return nices;
}

// A child that waits until killed, and is reaped on destruction. With
// `threads` it runs that many threads in all; `setup` runs in it first.
class Child {
 public:
  explicit Child(int threads = 1, std::function<void()> setup = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (setup) setup();
      for (int i = 1; i < threads; ++i) {
        pthread_t t;
        ::pthread_create(&t, nullptr, [](void*) -> void* {
          for (;;) ::pause();
        }, nullptr);
      }
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    // The thread shows in /proc a little after it starts.
    for (int i = 0; i < 500 && threads_of(pid()).size() < static_cast<std::size_t>(threads); ++i) ::usleep(2000);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  std::uint64_t start_ticks() const {
    std::string keep;
    const auto st = proc_stat_of("/proc/" + std::to_string(pid_) + "/stat", keep);
    return st ? st->starttime : 0;
  }
  void end() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The user a test takes on to lack root's rights: nobody.
inline constexpr uid_t kOtherUser = 65534;

// Runs `body` in a forked child as kOtherUser (ids dropped with setresuid)
// and gives back what it wrote; nothing when the ids could not be dropped.
inline std::optional<std::string> as_other_user(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      ::_exit(3);
    }
    const std::string text = body();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace orbel::testing
