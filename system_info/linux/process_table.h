// The process table: every process under a /proc root, kept between
// refreshes so that processor use and transfer counts can be differenced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // A name the kernel cut is completed from the command line where the
  // executable's link cannot be read; without, from the link alone, and the
  // rest are completed by the next refresh that may.
  bool names_from_cmdline = true;

  // Start-up and "refresh_all": every process's stat too.
  static ProcessRefreshKind everything() { return {}; }
  // "refresh_processes", once a second: processor time and resident memory
  // (sampled where the CPU clocks can be read, see refresh(); every stat
  // otherwise) and the executable path where not yet known. Transfer
  // counts are read only for the processes an answer carries (read_io).
  static ProcessRefreshKind figures_and_exe() {
    ProcessRefreshKind kind;
    kind.disk_usage = kind.cmd = kind.environ = kind.cwd = kind.root = kind.user = false;
    return kind;
  }
  // With the window hidden (the leaders of the history): the same, no
  // command line.
  static ProcessRefreshKind figures_only() {
    ProcessRefreshKind kind = figures_and_exe();
    kind.names_from_cmdline = false;
    return kind;
  }
};

// Machine constants, fixed here so fixture trees give the same figures on
// every machine.
struct ProcessTableOptions {
  std::function<std::uint64_t()> now_seconds;  // wall clock, seconds since 1970; empty: the real clock
  std::function<std::uint64_t()> now_ns;       // monotonic nanoseconds, for rates; empty: CLOCK_MONOTONIC
  long clock_ticks = 0;                        // 0: sysconf(_SC_CLK_TCK)
  long page_size = 0;                          // 0: sysconf(_SC_PAGESIZE)
  // A process's processor time in nanoseconds, nothing once it has gone.
  // Empty: the process's CPU clock where /proc is this program's own, and
  // stat's ticks for a tree (whose pids are not this machine's). Tests give
  // a tree clocks of their own.
  std::function<std::optional<std::uint64_t>(std::uint32_t pid)> cpu_ns;
};

// A descriptor the table keeps open to read a file again; closed with it.
class KeptFile {
 public:
  KeptFile() = default;
  ~KeptFile() { reset(); }
  KeptFile(KeptFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  KeptFile& operator=(KeptFile&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  int fd() const { return fd_; }
  // Takes `fd` to keep, within the program's bound; false (and `fd` closed)
  // past it.
  bool keep(int fd);
  void reset();
  // How many the program keeps now, and at most.
  static std::size_t kept();
  static std::size_t most();

 private:
  int fd_ = -1;
};

class ProcessTable {
 public:
  explicit ProcessTable(MachineRoots roots, ProcessTableOptions options = {});
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Walks /proc: adds new processes, updates known ones, drops the ones that
  // have ended. Where /proc is this program's own (or the options give
  // clocks), a known process is sampled: its CPU clock, its statm when it
  // ran, leads in memory or is due in the 10 s sweep, and its stat only when
  // it may be another process or has another parent; /proc is listed only
  // when pids were handed out since. A process that ends during the walk, or whose files cannot be
  // read, never fails the refresh; what could not be read keeps its default.
  // When /proc itself cannot be listed the table is left as it was.
  // `machine_stat`: /proc/stat's text as the caller read it this second, so
  // the processors and the processes share one reading; null reads it here.
  void refresh(const ProcessRefreshKind& kind = ProcessRefreshKind::everything(),
               const std::string* machine_stat = nullptr);

  // Reads the details (command line, environment, links, owner) that a
  // refresh asked for and that are not known yet. They are left to this call,
  // made when an answer carries them, so a refresh every second reads only
  // the figures.
  void read_details();

  // Reads the transfer counts of these processes, each at most once per
  // refresh: what the rows of an answer carry. The difference is taken from
  // the process's previous reading, whenever that was; a process first seen
  // in this refresh counts from its start, one read before only from then on.
  void read_io(const std::vector<std::uint32_t>& pids);
  // The same for every process: what sorting by transfers needs.
  void read_io_all();

  // Reads, once per process and kept until it runs another program, what
  // the process list shows and filters by: its command line and its user.
  // With `cgroups`, each process's cgroup too: read again while the process
  // is young (it is moved into its scope just after it starts), then kept.
  void read_list_texts(bool cgroups = false);

  // What the process list shows of a process besides its entry; nothing
  // when the pid is not in the table. The texts stay valid until the next
  // refresh or read_list_texts().
  std::optional<ProcessListFacts> list_facts(std::uint32_t pid) const;
  const ProcessEntry* find(std::uint32_t pid) const;

  // Every process with its list facts, in pid order.
  template <typename F>
  void visit_listed(F&& visit) const {
    auto t = tracking_.begin();
    for (const auto& [pid, entry] : entries_) visit(entry, facts_of((t++)->second));
  }

  // Counts every process added, ended or replaced (a pid reused): equal
  // counts mean the same processes.
  std::uint64_t changes() const { return changes_; }

  // Reads again, at most once per refresh, the stat of these processes
  // (state, priority, parent, name): the rows a view shows. A refresh that
  // samples reads stat only for new processes and these.
  void read_rows(const std::vector<std::uint32_t>& pids);

  // Whether refreshes sample each process's CPU clock rather than read its stat.
  bool samples() const { return sampling_; }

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
    std::uint64_t prev_cpu_ns = 0;    // the CPU clock's reading, where sampled
    std::uint64_t cpu_refresh = 0;    // the refresh of its last processor reading
    std::uint64_t stat_refresh = 0;   // the refresh of its last stat reading
    std::uint64_t memory_ns = 0;      // when its memory was last read
    std::optional<std::uint64_t> text_pages;  // statm's program text: another program when it changes
    int clock = 0;                    // clockid_t of its CPU clock; 0: none yet
    bool ticks_from_stat = false;     // its clock cannot be had (not for want of the process): stat's ticks
    KeptFile statm;
    // io kept open: shared with a lane batch still reading it.
    std::shared_ptr<KeptFile> io;
    std::uint64_t prev_machine_ticks = 0;
    std::uint64_t prev_read = 0;
    std::uint64_t prev_written = 0;
    std::uint8_t wanted = 0;  // kWant* details a refresh asked for, still to read
    bool user_space = true;   // not a kernel thread
    bool name_pending = false;  // cut by the kernel, still to complete from the command line
    std::uint64_t first_refresh = 0;  // the refresh that first saw it
    std::uint64_t io_refresh = 0;     // the refresh of its last transfer reading; 0: never
    std::uint64_t io_ns = 0;          // when that refresh was taken
    bool io_known = false;            // prev_read/prev_written hold a reading
    std::optional<std::uint64_t> read_rate, written_rate;  // bytes per second
    std::uint64_t prev_storage_read = 0, prev_storage_written = 0;
    std::optional<std::uint64_t> storage_read_rate, storage_written_rate;  // bytes per second
    std::optional<int> nice;
    std::shared_ptr<const ProcessApp> app;  // from its cgroup, once read
    bool app_kept = false;                  // read when the process was old enough to stay where it is
    bool listed = false;              // command line and user read
    std::shared_ptr<const ProcessTexts> texts;  // command line and user, once read
  };
  static constexpr std::uint8_t kWantExe = 1, kWantCmd = 2, kWantEnviron = 4, kWantCwd = 8, kWantRoot = 16,
                                kWantUser = 32;
  struct Machine;

  bool open_proc();
  Machine read_machine(const std::string* machine_stat);
  // Reads one process into `entry`/`tracking`; false when it is gone.
  bool read_process(std::uint32_t pid, bool is_new, const ProcessRefreshKind& kind,
                    const Machine& machine, ProcessEntry& entry, Tracking& tracking);
  // One process in a sampling refresh: its CPU clock, and its memory when it
  // ran, leads or is due; its stat only when that cannot tell (a clock that
  // went back, a file of another process, another program). False when gone.
  bool sample_process(std::uint32_t pid, const ProcessRefreshKind& kind, const Machine& machine,
                      ProcessEntry& entry, Tracking& tracking);
  // The share of a second's processor time from the CPU clock's reading.
  void set_cpu_share(std::uint64_t cpu_ns, bool is_new, const Machine& machine, ProcessEntry& entry,
                     Tracking& tracking);
  // Whether the listing of /proc can be skipped: no pid handed out since the
  // last listing. Otherwise new_pids_ holds the range handed out, when known.
  bool pids_unchanged();
  // Reads a process's memory from statm (kept open where the bound allows);
  // false when the file is another process's now or cannot be read.
  bool read_statm(std::uint32_t pid, ProcessEntry& entry, Tracking& tracking, bool* other_program);

  void read_wanted(std::uint32_t pid, ProcessEntry& entry, Tracking& tracking);
  // Reads the transfer counts of these processes (each at most once per
  // refresh) in one lane job, awaited until the frame's read deadline.
  void read_io_of(const std::vector<std::uint32_t>& pids);
  // Takes one reading in: `text` null when the file could not be read,
  // `pending` when its read did not come back in time.
  void take_io(ProcessEntry& entry, Tracking& tracking, const std::optional<std::string_view>& text, bool pending);
  struct IoBatch;
  std::vector<std::shared_ptr<IoBatch>> io_batches_;
  std::vector<std::uint32_t> io_due_;  // what a refresh's walk found to read
  // Takes in what the batches of texts read so far; drops the ended ones.
  void take_text_batches();
  // The processes whose texts a batch still reads: one read at a time, so a
  // command line that blocks holds only its own batch.
  struct TextBatch;
  std::vector<std::shared_ptr<TextBatch>> text_batches_;
  std::uint64_t text_batches_started_ = 0;
  ProcessListFacts facts_of(const Tracking& tracking) const;
  const std::string& user_name(std::uint32_t uid);
  // The one classification of each cgroup path, shared by its processes.
  std::shared_ptr<const ProcessApp> app_of(std::string_view cgroup_path);
  std::map<std::string, std::shared_ptr<const ProcessApp>, std::less<>> apps_;

  MachineRoots roots_;
  ProcessTableOptions options_;
  int proc_fd_ = -1;
  bool proc_is_kernel_ = false;  // proc_fd_ is procfs itself, not a tree
  std::optional<std::uint64_t> boot_time_;  // kept once known: btime jitters by a second
  std::map<std::uint32_t, ProcessEntry> entries_;
  std::map<std::uint32_t, Tracking> tracking_;  // same keys as entries_
  std::uint64_t refreshes_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t refresh_ns_ = 0;  // when the last refresh was taken
  // Sampling: each process's CPU clock, the real ones where /proc is this
  // program's own, or the options' (tests).
  bool sampling_ = false;
  bool real_clocks_ = false;
  std::optional<std::uint64_t> cpu_time(std::uint32_t pid, Tracking& tracking);
  // Whether a pid is a process's now (a thread's pid is not).
  bool has_cpu_clock(std::uint32_t pid) const;
  std::optional<std::uint32_t> listed_last_pid_;  // loadavg's last pid at the last listing
  std::optional<std::pair<std::uint32_t, std::uint32_t>> new_pids_;  // (after, up to]: handed out since
  std::vector<std::uint32_t> memory_leaders_;  // the last refresh's, read again each refresh
  ProcessRefreshKind last_kind_;
  std::unique_ptr<Machine> last_machine_;  // the last refresh's, for read_rows
  // /etc/passwd's names, read when a uid is not known yet and the file changed.
  std::map<std::uint32_t, std::string> user_names_;
  std::optional<std::pair<std::int64_t, std::int64_t>> passwd_stamp_;  // mtime s, ns
};

}  // namespace orbel
