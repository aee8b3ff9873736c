// "process_list": every process, filtered, sorted and cut to the window the
// page shows, answered in a bounded size however many processes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_args.h"
#include "process_entry.h"

namespace orbel {

enum class ProcessSortKey { Name, Pid, User, Cpu, Gpu, Memory, Read, Written };

inline constexpr std::size_t kProcessListDefaultLimit = 50;
inline constexpr std::size_t kProcessListMaxLimit = 100;
// Every answer stays strictly under this many bytes.
inline constexpr std::size_t kProcessListAnswerBytes = 16 * 1024;
// A row's command line: at most this many characters, the last one "…" when cut.
inline constexpr std::size_t kProcessListCommandChars = 200;

struct ProcessListQuery {
  ProcessSortKey sort = ProcessSortKey::Cpu;
  bool descending = true;
  std::string filter;
  std::uint64_t offset = 0;
  std::size_t limit = kProcessListDefaultLimit;
};

// A whole number ≥ 0 as a message may carry it (3, or 3.0 from a page);
// nothing for any other value.
std::optional<std::uint64_t> arg_whole_number(const ArgValue& value);

// The query, or the error text naming the argument of the wrong type or value.
std::variant<ProcessListQuery, std::string> parse_process_list_query(const CommandArgs& args);

// Which processes a filter keeps: the text, trimmed, found in the name, the
// whole command line or the user, ignoring the case of ASCII letters; or the
// start of the pid's decimal text ("42" keeps 42, 420 and 4242). An empty
// filter keeps every process.
class ProcessFilter {
 public:
  explicit ProcessFilter(std::string_view text);
  bool matches(std::uint32_t pid, std::string_view name, std::string_view command_line, std::string_view user) const;

 private:
  std::string lowered_;
};

// One process as the sort sees it: the figure or the text of the sort key.
struct ProcessSortItem {
  std::uint32_t pid = 0;
  std::optional<double> number;  // null sorts as the lowest
  std::string text;              // name or user, ASCII letters lowered
};

ProcessSortItem process_sort_item(ProcessSortKey key, const ProcessEntry& entry, const ProcessListFacts& facts,
                                  const std::optional<double>& gpu_usage);

// The pids of the window [offset, offset + limit) of the items in the
// query's order; ties, whatever the direction, go by pid ascending.
std::vector<std::uint32_t> process_list_window(std::vector<ProcessSortItem>& items, const ProcessListQuery& query);

struct ProcessListRow {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // stat's starttime, clock ticks after boot: with the pid, the process's identity
  std::string name;
  std::string user;
  std::string cmd;               // whole; shortened when written
  float cpu_usage = 0.0f;        // written to the hundredth
  std::optional<double> gpu_usage;
  std::uint64_t memory = 0;
  std::optional<std::uint64_t> read_bytes, written_bytes;  // per second

  bool operator==(const ProcessListRow&) const = default;
};

struct ProcessListAnswer {
  std::uint64_t total = 0;
  std::vector<ProcessListRow> rows;
};

// `text` cut to at most `chars` characters (UTF-8 code points), the last
// one "…" when it was cut.
std::string shorten_text(std::string_view text, std::size_t chars);

// {"total":…,"rows":[…]} under kProcessListAnswerBytes. The texts share what
// the figures leave: each row's command line (at most 200 characters), then
// its name and user, are shortened further when the rows would not fit
// otherwise; should even the figures not fit, the last rows are left out.
std::string process_list_json(const ProcessListAnswer& answer);

}  // namespace orbel
