// Runs the built orbel-info the way a person would, for the tests that check
// what it prints and how it exits.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orbel::testing {

struct OrbelInfoRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;  // standard output as printed, final newline included
};

// `machine` names a fixture tree under ORBEL_FIXTURES; empty reads this
// machine. `options` follow, each as one argument.
inline OrbelInfoRun run_orbel_info(const std::string& command, const std::string& machine = "",
                                   const std::vector<std::string>& options = {}) {
  std::string line = std::string("'") + ORBEL_INFO_BIN + "' '" + command + "'";
  if (!machine.empty()) line += std::string(" --root '") + ORBEL_FIXTURES + "/" + machine + "'";
  for (const std::string& option : options) line += " '" + option + "'";
  OrbelInfoRun run;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[65536];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace orbel::testing
