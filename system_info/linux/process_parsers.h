// Pure parsers for the per-process /proc files and the few machine-wide
// figures the process table needs. Text in, struct out; no file access.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process_entry.h"

namespace orbel {

// The fields of /proc/<pid>/stat the process table uses.
struct ProcStat {
  std::uint32_t pid = 0;
  std::string_view comm;  // points into the parsed text
  char state = '?';
  std::uint32_t ppid = 0;
  std::uint32_t session = 0;
  std::uint64_t flags = 0;
  std::uint64_t utime = 0;      // clock ticks
  std::uint64_t stime = 0;      // clock ticks
  std::int32_t nice = 0;        // -20 (most favoured) .. 19
  std::uint32_t threads = 0;
  std::uint64_t starttime = 0;  // clock ticks after boot
  std::uint64_t vsize = 0;      // bytes
  std::uint64_t rss = 0;        // pages
};

// The kernel marks its own threads with this flag; they have no executable,
// command line or environment.
inline constexpr std::uint64_t kProcFlagKernelThread = 0x00200000;

// comm may hold spaces and parentheses, so it runs from the first "(" to the
// last ")". nullopt when the line is cut short before rss or a number is bad.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// Real and effective ids from the Uid: and Gid: lines of /proc/<pid>/status.
struct ProcOwner {
  std::optional<std::uint32_t> uid, euid, gid, egid;
};
ProcOwner parse_proc_status_owner(std::string_view text);

// What a process's details show of /proc/<pid>/status beside its owner:
// bytes (the kernel writes kB), and the thread count. Each is null when the
// line is absent (a kernel thread has no memory lines).
struct ProcStatusDetails {
  ProcOwner owner;
  std::optional<std::uint32_t> threads;
  std::optional<std::uint64_t> resident, file, shared, swapped;  // VmRSS, RssFile, RssShmem, VmSwap
};
ProcStatusDetails parse_proc_status_details(std::string_view text);

// /etc/passwd: user name by uid. Lines without a name or a numeric uid are
// skipped; the first line of a uid wins, as getpwuid answers.
std::map<std::uint32_t, std::string> parse_passwd_names(std::string_view text);

// /proc/<pid>/io. rchar and wchar count every transfer (files, pipes,
// sockets); read_bytes and write_bytes only what reached the block layer.
struct ProcIo {
  std::uint64_t rchar = 0;
  std::uint64_t wchar = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t write_bytes = 0;
  std::uint64_t cancelled_write_bytes = 0;  // written to the page cache, then dropped before it reached storage
};
std::optional<ProcIo> parse_proc_io(std::string_view text);

// cmdline and environ: entries separated by NUL, usually NUL-terminated.
// A process that rewrote its title may leave no trailing NUL, or a long run
// of NULs where its arguments were. At most kNulListEntries entries are kept:
// past that bound empty entries are dropped first, so a sparse text keeps
// every entry that holds something (as many as the bound allows).
inline constexpr std::size_t kNulListEntries = 4096;
std::vector<std::string> split_nul(std::string_view text);
// The same for a text cut at the reader's bound: the argument the cut fell in
// is dropped, so every argument kept is whole.
std::vector<std::string> split_nul_cut(std::string_view text);

// From /proc/stat: every processor's time together (idle included, guest time
// left out because user and nice already contain it), the number of cpuN
// lines, and the boot time.
struct ProcStatMachine {
  std::uint64_t total_ticks = 0;
  std::uint32_t cpu_count = 0;
  std::optional<std::uint64_t> boot_time;  // seconds since 1970
};
ProcStatMachine parse_proc_stat_machine(std::string_view text);

// /proc/loadavg's fourth field's total ("2/1234" → 1234): every scheduling
// entity, the threads of every process and the kernel's.
std::optional<std::uint64_t> threads_of_loadavg(std::string_view text);

// /proc/loadavg's last field: the pid most recently handed out (to a process
// or a thread). nullopt when the line is not whole.
std::optional<std::uint32_t> last_pid_of_loadavg(std::string_view text);

// /proc/PID/statm, in pages: the whole mapping, what is resident, and the
// program text (which changes when the process runs another program).
struct ProcStatm {
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  std::uint64_t text = 0;
};
std::optional<ProcStatm> parse_proc_statm(std::string_view text);

// /proc/uptime: seconds since boot, whole part.
std::optional<std::uint64_t> parse_proc_uptime(std::string_view text);

// Linux state letter onto the record's states; anything else is Unknown with
// the letter's byte value.
ProcessState process_state_from_letter(char letter);

}  // namespace orbel
