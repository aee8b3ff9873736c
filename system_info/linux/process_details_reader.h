// One process's details, read when asked: its own files under /proc and no
// other process's (its parent's stat aside), each read on the lane and
// awaited until one deadline for the whole answer, so a read that blocks
// leaves its figure null and the answer comes on time. The environment is
// never read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "machine_roots.h"
#include "process_details.h"

namespace orbel {

// The application a process belongs to, from its /proc/<pid>/cgroup text:
// the last systemd unit of its cgroup path (the unified hierarchy's line,
// else systemd's own named one), e.g. "app-gnome-firefox-4242.scope".
// Nothing for the root cgroup or a path without a unit. The name is the
// unit for now: naming it after its desktop entry replaces this alone.
std::optional<ProcessApplication> application_of_cgroup(std::string_view cgroup_text);

struct ProcessDetailsOptions {
  std::function<std::uint64_t()> now_seconds;  // wall clock; empty: the real one
  long clock_ticks = 0;                        // 0: sysconf(_SC_CLK_TCK)
  long page_size = 0;                          // 0: sysconf(_SC_PAGESIZE)
  // How long the whole answer's reads are awaited; 0: kDeadline.
  std::chrono::milliseconds deadline{0};
};

class ProcessDetailsReader {
 public:
  // The whole answer's reads are awaited this long at most.
  static constexpr std::chrono::milliseconds kDeadline{40};

  using Options = ProcessDetailsOptions;
  explicit ProcessDetailsReader(MachineRoots roots, Options options = {});

  // Nothing when no process with this pid and start is there. Safe to call
  // from any thread.
  std::optional<ProcessDetails> read(const ProcessDetailsAsk& ask);

 private:
  // Names by id from a file of /etc (passwd, group), read again only when an
  // unknown id appears and the file changed.
  struct NameFile {
    std::string path;
    std::optional<std::pair<std::int64_t, std::int64_t>> stamp;
    std::map<std::uint32_t, std::string> names;
    std::string name_of(std::uint32_t id);
  };
  std::uint64_t boot_time(int proc_fd, std::uint64_t now);

  MachineRoots roots_;
  Options options_;
  std::mutex mutex_;
  std::optional<std::uint64_t> boot_time_;  // kept once known
  NameFile users_, groups_;
};

}  // namespace orbel
