// The process table: every process under a /proc root, kept between
// refreshes so that processor use and transfer counts can be differenced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "machine_roots.h"
#include "process_entry.h"

namespace orbel {

// What a refresh reads. Processor time, transfers and memory are read anew
// when set; each detail below them only when set and not yet known.
struct ProcessRefreshKind {
  bool cpu = true;
  bool disk_usage = true;
  bool memory = true;
  bool cmd = true;
  bool environ = true;
  bool cwd = true;
  bool root = true;
  bool exe = true;
  bool user = true;  // user and group ids

  // Start-up and "refresh_all".
  static ProcessRefreshKind everything() { return {}; }
  // "refresh_processes": figures and the executable path only.
  static ProcessRefreshKind figures_and_exe() {
    ProcessRefreshKind kind;
    kind.cmd = kind.environ = kind.cwd = kind.root = kind.user = false;
    return kind;
  }
};

// Machine constants, fixed here so fixture trees give the same figures on
// every machine.
struct ProcessTableOptions {
  std::function<std::uint64_t()> now_seconds;  // wall clock, seconds since 1970; empty: the real clock
  long clock_ticks = 0;                        // 0: sysconf(_SC_CLK_TCK)
  long page_size = 0;                          // 0: sysconf(_SC_PAGESIZE)
};

class ProcessTable {
 public:
  explicit ProcessTable(MachineRoots roots, ProcessTableOptions options = {});
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Walks /proc: adds new processes, updates known ones, drops the ones that
  // have ended. A process that ends during the walk, or whose files cannot be
  // read, never fails the refresh; what could not be read keeps its default.
  // When /proc itself cannot be listed the table is left as it was.
  void refresh(const ProcessRefreshKind& kind = ProcessRefreshKind::everything());

  // Reads the details (command line, environment, links, owner) that a
  // refresh asked for and that are not known yet. They are left to this call,
  // made when an answer carries them, so a refresh every second reads only
  // the figures.
  void read_details();

  // Every process of the last refresh, by pid. The reference stays valid for
  // the table's life; its contents change only in refresh().
  const std::map<std::uint32_t, ProcessEntry>& entries() const { return entries_; }

 private:
  // What the next refresh needs to tell a process apart from a later one
  // with the same pid, and to form differences.
  struct Tracking {
    std::uint64_t start_ticks = 0;    // stat starttime: same pid, same process
    std::string comm;                 // changes on exec
    std::uint64_t prev_proc_ticks = 0;
    std::uint64_t prev_machine_ticks = 0;
    std::uint64_t prev_read = 0;
    std::uint64_t prev_written = 0;
    std::uint8_t wanted = 0;  // kWant* details a refresh asked for, still to read
    bool user_space = true;   // not a kernel thread
  };
  static constexpr std::uint8_t kWantExe = 1, kWantCmd = 2, kWantEnviron = 4, kWantCwd = 8, kWantRoot = 16,
                                kWantUser = 32;
  struct Machine;

  bool open_proc();
  Machine read_machine();
  // Reads one process into `entry`/`tracking`; false when it is gone.
  bool read_process(std::uint32_t pid, bool is_new, const ProcessRefreshKind& kind,
                    const Machine& machine, ProcessEntry& entry, Tracking& tracking);

  void read_wanted(std::uint32_t pid, ProcessEntry& entry, Tracking& tracking);

  MachineRoots roots_;
  ProcessTableOptions options_;
  int proc_fd_ = -1;
  std::optional<std::uint64_t> boot_time_;  // kept once known: btime jitters by a second
  std::map<std::uint32_t, ProcessEntry> entries_;
  std::map<std::uint32_t, Tracking> tracking_;  // same keys as entries_
};

}  // namespace orbel
