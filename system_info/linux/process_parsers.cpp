/*
 * Turns text already read from proc files and a passwd file into typed values; nothing here opens
 * a file or keeps state between calls. The number readers share a cursor, `pos`, that each
 * successful read moves forward, so the order of the calls must match the order of the fields.
 * Parsers of a fixed layout (stat, statm, loadavg, uptime) give nothing as soon as a field they
 * need doesn't parse. Those of keyed lines skip what they don't know and leave a field whose line
 * is absent at its default.
 */
#include "process_parsers.h"

#include <algorithm>
#include <charconv>

#include "text_file.h"

namespace orbel {
namespace {

// Reads one decimal at `pos` (with a minus sign only for a signed `T`),
// skipping leading blanks; moves `pos` past it. False when there is no
// number or it overflows.
template <typename T>
bool next_number(std::string_view text, std::size_t& pos, T& out) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const char* first = text.data() + pos;
  const char* last = text.data() + text.size();
  // from_chars stops at the first character that isn't a digit, so "12.5" gives 12 and leaves
  // `pos` at the dot. On failure, overflow included, it leaves `out` untouched, which is why
  // callers can pass a field that already holds its default.
  auto [end, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || end == first) return false;
  pos = static_cast<std::size_t>(end - text.data());
  return true;
}

// Skips one blank-separated field, whatever it holds (some stat fields are
// signed, and we never use them).
bool skip_field(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n') ++pos;
  // False at the end of the text and at a newline, which is not skipped as a blank: a short line
  // can't borrow a field from the next one.
  return pos > start;
}

bool skip_fields(std::string_view text, std::size_t& pos, int count) {
  for (int i = 0; i < count; ++i) {
    if (!skip_field(text, pos)) return false;
  }
  return true;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  ProcStat st;
  std::size_t pos = 0;
  if (!next_number(text, pos, st.pid)) return std::nullopt;
  const std::size_t open = text.find('(', pos);
  // The command name may itself hold blanks and parentheses, so it runs from the first "(" to the
  // last ")": "7 (a) b) S 1" gives "a) b". Splitting on blanks from the start would shift every
  // later field.
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  st.comm = text.substr(open + 1, close - open - 1);
  pos = close + 1;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || text[pos] == '\n') return std::nullopt;
  // Stepping past the letter leaves the cursor just before ppid, where the counted fields begin.
  st.state = text[pos++];
  // Fields counted as in proc(5): 4 ppid, 6 session, 9 flags, 14 utime,
  // 15 stime, 19 nice, 20 num_threads, 22 starttime, 23 vsize, 24 rss.
  if (!next_number(text, pos, st.ppid)) return std::nullopt;
  if (!skip_field(text, pos)) return std::nullopt;  // pgrp
  if (!next_number(text, pos, st.session)) return std::nullopt;
  if (!skip_fields(text, pos, 2)) return std::nullopt;  // tty_nr, tpgid
  if (!next_number(text, pos, st.flags)) return std::nullopt;
  // The skip counts keep the cursor in step with the numbering above: flags is field 9, the four
  // skipped are 10 to 13, and the next read lands on 14. Changing one count misplaces everything
  // after it.
  if (!skip_fields(text, pos, 4)) return std::nullopt;  // fault counters
  if (!next_number(text, pos, st.utime)) return std::nullopt;
  if (!next_number(text, pos, st.stime)) return std::nullopt;
  if (!skip_fields(text, pos, 3)) return std::nullopt;  // cutime, cstime, priority
  if (!next_number(text, pos, st.nice)) return std::nullopt;
  if (!next_number(text, pos, st.threads)) return std::nullopt;
  if (!skip_field(text, pos)) return std::nullopt;  // itrealvalue
  if (!next_number(text, pos, st.starttime)) return std::nullopt;
  if (!next_number(text, pos, st.vsize)) return std::nullopt;
  // Values are kept in the kernel's own units: rss in pages, vsize in bytes, the times in clock
  // ticks.
  if (!next_number(text, pos, st.rss)) return std::nullopt;
  return st;
}

ProcOwner parse_proc_status_owner(std::string_view text) {
  ProcOwner owner;
  // The line lists real, effective, saved and filesystem ids, and only the first two are taken:
  // "Uid: 1000 0 0 0" sets uid 1000 and euid 0. With just one number the effective id stays unset.
  auto read_pair = [](std::string_view line, std::optional<std::uint32_t>& real,
                      std::optional<std::uint32_t>& effective) {
    std::size_t pos = 0;
    std::uint32_t r = 0, e = 0;
    if (!next_number(line, pos, r)) return;
    real = r;
    if (next_number(line, pos, e)) effective = e;
  };
  for (const std::string_view line : sysread::Lines(text)) {
    if (line.starts_with("Uid:")) {
      read_pair(line.substr(4), owner.uid, owner.euid);
    } else if (line.starts_with("Gid:")) {
      read_pair(line.substr(4), owner.gid, owner.egid);
    }
  }
  return owner;
}

ProcStatusDetails parse_proc_status_details(std::string_view text) {
  ProcStatusDetails out;
  out.owner = parse_proc_status_owner(text);
  // "VmRSS:\t  1234 kB"
  auto kib = [](std::string_view rest, std::optional<std::uint64_t>& into) {
    std::size_t pos = 0;
    std::uint64_t n = 0;
    // The figure is in KiB and stored in bytes: 1234 becomes 1263616. A line that is missing, as
    // the memory ones are for kernel threads, leaves its field unset rather than zero.
    if (next_number(rest, pos, n)) into = sysread::saturating_mul(n, std::uint64_t{1024});
  };
  for (const std::string_view line : sysread::Lines(text)) {
    if (line.starts_with("VmRSS:")) {
      kib(line.substr(6), out.resident);
    } else if (line.starts_with("RssFile:")) {
      kib(line.substr(8), out.file);
    } else if (line.starts_with("RssShmem:")) {
      kib(line.substr(9), out.shared);
    } else if (line.starts_with("VmSwap:")) {
      kib(line.substr(7), out.swapped);
    } else if (line.starts_with("Threads:")) {
      std::size_t pos = 0;
      std::uint32_t n = 0;
      const std::string_view rest = line.substr(8);
      if (next_number(rest, pos, n)) out.threads = n;
    }
  }
  return out;
}

std::map<std::uint32_t, std::string> parse_passwd_names(std::string_view text) {
  std::map<std::uint32_t, std::string> names;
  for (const std::string_view line : sysread::Lines(text)) {
    // name:password:uid:...
    const std::size_t first = line.find(':');
    // An empty name or a commented line names nobody.
    if (first == 0 || first == std::string_view::npos || line.starts_with('#')) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::size_t third = line.find(':', second + 1);
    const std::string_view uid_text = line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
    std::uint32_t uid = 0;
    const auto [end, ec] = std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid);
    // The whole field must be a number, so "10x" is dropped instead of being read as user 10.
    if (ec != std::errc() || end != uid_text.data() + uid_text.size() || uid_text.empty()) continue;
    // The first line of a uid wins: with "root:x:0:" before "toor:x:0:", user 0 stays "root".
    names.try_emplace(uid, line.substr(0, first));
  }
  return names;
}

std::optional<ProcIo> parse_proc_io(std::string_view text) {
  ProcIo io;
  bool any = false;
  for (const std::string_view line : sysread::Lines(text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::uint64_t* target = nullptr;
    // Keys are compared whole, because "write_bytes" is also the tail of "cancelled_write_bytes".
    if (key == "rchar") target = &io.rchar;
    else if (key == "wchar") target = &io.wchar;
    else if (key == "read_bytes") target = &io.read_bytes;
    else if (key == "write_bytes") target = &io.write_bytes;
    else if (key == "cancelled_write_bytes") target = &io.cancelled_write_bytes;
    if (target == nullptr) continue;
    std::size_t pos = colon + 1;
    if (next_number(line, pos, *target)) any = true;
  }
  // One readable counter is enough; the others then keep their defaults. None at all means no
  // figures, not zero use.
  if (!any) return std::nullopt;
  return io;
}

std::vector<std::string> split_nul(std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  // "\0" alone is one empty argument, so only the final terminator goes.
  if (text.back() == '\0') text.remove_suffix(1);
  // Entries past the bound, empty or not, are counted first: a text of a
  // few megabytes of NULs must not become millions of strings. While the
  // whole list fits, every entry is kept as it stands; otherwise the empty
  // ones give way to the ones that hold something.
  const std::size_t entries = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')) + 1;
  const bool keep_empty = entries <= kNulListEntries;
  while (parts.size() < kNulListEntries) {
    const std::size_t nul = text.find('\0');
    const std::string_view part = text.substr(0, nul);
    if (keep_empty || !part.empty()) parts.emplace_back(part);
    // This must come before the cut below: npos + 1 wraps to 0, so nothing would be removed and
    // the last part would be added again until the bound.
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return parts;
}

// For a text that may have been cut short: what follows the last NUL is an unfinished entry and is
// dropped, so "a\0b\0par" gives "a" and "b". Without any NUL no entry is known to be complete, and
// the list is empty.
std::vector<std::string> split_nul_cut(std::string_view text) {
  const std::size_t last_nul = text.rfind('\0');
  if (last_nul == std::string_view::npos) return {};
  return split_nul(text.substr(0, last_nul + 1));
}

ProcStatMachine parse_proc_stat_machine(std::string_view text) {
  ProcStatMachine machine;
  for (const std::string_view line : sysread::Lines(text)) {
    // The blank tells the machine's total line from the "cpu0", "cpu1" lines, which are only
    // counted.
    if (line.starts_with("cpu ")) {
      // user nice system idle iowait irq softirq steal; guest and guest_nice
      // follow but are already part of user and nice.
      std::size_t pos = 3;
      std::uint64_t sum = 0;
      for (int i = 0; i < 8; ++i) {
        std::uint64_t value = 0;
        // A line with fewer than eight figures still gives the sum of those it has.
        if (!next_number(line, pos, value)) break;
        sum += value;
      }
      machine.total_ticks = sum;
    } else if (line.starts_with("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      ++machine.cpu_count;
    } else if (line.starts_with("btime ")) {
      std::size_t pos = 5;
      std::uint64_t value = 0;
      if (next_number(line, pos, value)) machine.boot_time = value;
    }
  }
  return machine;
}

std::optional<std::uint64_t> parse_proc_uptime(std::string_view text) {
  std::size_t pos = 0;
  std::uint64_t seconds = 0;
  // Reading stops at the decimal point, so "350735.47 1200.10" gives 350735: the fraction is
  // dropped, not rounded.
  if (!next_number(text, pos, seconds)) return std::nullopt;
  return seconds;
}

ProcessState process_state_from_letter(char letter) {
  using K = ProcessState::Kind;
  switch (letter) {
    case 'R': return {K::Run};
    case 'S': return {K::Sleep};
    case 'D': return {K::UninterruptibleDiskSleep};
    case 'T': return {K::Stop};
    // Case matters here: "T" is stopped by a signal, "t" stopped by a tracer.
    case 't': return {K::Tracing};
    case 'Z': return {K::Zombie};
    case 'X':
    case 'x': return {K::Dead};
    case 'K': return {K::Wakekill};
    case 'W': return {K::Waking};
    case 'P': return {K::Parked};
    case 'I': return {K::Idle};
    // An unlisted letter is kept beside Unknown, so the caller can still tell which it was.
    default: return {K::Unknown, static_cast<unsigned char>(letter)};
  }
}

// "0.12 0.34 0.56 2/1234 5678": the fourth field's total counts every
// scheduling entity, the threads of every process and the kernel's.
std::optional<std::uint64_t> threads_of_loadavg(std::string_view text) {
  std::string_view rest = text;
  // Dropping the three averages leaves "2/1234 5678" in the example above; the part after the
  // slash, up to the blank, is 1234.
  for (int field = 0; field < 3; ++field) {
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(slash + 1);
  return sysread::parse_u64(rest.substr(0, rest.find_first_of(" \n")));
}

std::optional<std::uint32_t> last_pid_of_loadavg(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t space = text.rfind(' ');
  // The slash must come before the last blank. In a text that ends at "2/1234" the last word is
  // the thread counts, not a pid, and nothing is returned.
  if (space == std::string_view::npos || text.substr(0, space).find('/') == std::string_view::npos) return std::nullopt;
  const auto pid = sysread::parse_u64(text.substr(space + 1));
  // Checked before the narrowing, which would otherwise wrap a larger number into some other
  // process's pid.
  if (!pid || *pid > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

std::optional<ProcStatm> parse_proc_statm(std::string_view text) {
  // size resident shared text lib data dt
  std::uint64_t fields[4] = {};
  for (std::uint64_t& field : fields) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const std::size_t end = text.find_first_of(" \n");
    const auto value = sysread::parse_u64(text.substr(0, end));
    // The fields are told apart by position alone, so one that can't be read voids the whole
    // result.
    if (!value) return std::nullopt;
    field = *value;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return ProcStatm{fields[0], fields[1], fields[3]};
}

}  // namespace orbel
