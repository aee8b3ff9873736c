// Runs the built orbel-info the way a person would, for the tests that check
// what it prints and how it exits. The one way tests start it.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orbel::testing {

struct OrbelInfoRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output as printed, final newline included
};

struct OrbelInfoLimits {
  bool with_errors = false;         // standard error joins `out`
  std::size_t address_space = 0;    // bytes; 0: no limit
  unsigned seconds = 0;             // a run still going is ended by SIGALRM; 0: no limit
  long user = -1;                   // run as this user and group id (dropped before exec); -1: as the test
};

// orbel-info with `args` as its arguments, no shell in between.
inline OrbelInfoRun run_orbel_info_with(const std::vector<std::string>& args, const OrbelInfoLimits& limits = {}) {
  OrbelInfoRun run;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return run;
  std::vector<char*> argv{const_cast<char*>(ORBEL_INFO_BIN)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (limits.with_errors) ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (limits.address_space != 0) {
      const rlimit memory{limits.address_space, limits.address_space};
      ::setrlimit(RLIMIT_AS, &memory);
    }
    if (limits.seconds != 0) ::alarm(limits.seconds);  // kept across exec
    if (limits.user >= 0) {
      const auto id = static_cast<uid_t>(limits.user);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(126);
    }
    ::execv(ORBEL_INFO_BIN, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  if (child < 0) {
    ::close(pipe_fds[0]);
    return run;
  }
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  return run;
}

// `machine` names a fixture tree under ORBEL_FIXTURES; empty reads this
// machine. `options` follow, each as one argument.
inline OrbelInfoRun run_orbel_info(const std::string& command, const std::string& machine = "",
                                   const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{command};
  if (!machine.empty()) args.insert(args.end(), {"--root", std::string(ORBEL_FIXTURES) + "/" + machine});
  args.insert(args.end(), options.begin(), options.end());
  return run_orbel_info_with(args);
}

}  // namespace orbel::testing
