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

#include "command.h"
#include "command_args.h"
#include "process_entry.h"

namespace orbel {

enum class ProcessSortKey { Name, Pid, User, Cpu, Gpu, Memory, Read, Written };

inline constexpr std::size_t kProcessListDefaultLimit = 50;
inline constexpr std::size_t kProcessListMaxLimit = 100;
// A row's command line: at most this many characters, the last one "…" when cut.
inline constexpr std::size_t kProcessListCommandChars = 200;

// At most this many pids in "collapsed" and keys in "expanded".
inline constexpr std::size_t kProcessListMostListed = 10'000;

struct ProcessListQuery {
  ProcessSortKey sort = ProcessSortKey::Cpu;
  bool descending = true;
  std::string filter;
  std::uint64_t offset = 0;
  std::size_t limit = kProcessListDefaultLimit;
  bool tree = false;                      // rows under their parents
  bool groups = false;                    // rows under their applications
  std::vector<std::uint32_t> collapsed;   // tree: pids whose subtrees are left out; ascending
  std::vector<std::string> expanded;      // groups: the keys of the groups shown open; ascending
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
  // Whether the text (a group's name) holds the filter's.
  bool matches_text(std::string_view text) const;
  bool empty() const { return lowered_.empty(); }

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

// Whether `a` comes before `b` in the query's order; ties, whatever the
// direction, go by pid ascending.
bool process_sorts_before(const ProcessSortItem& a, const ProcessSortItem& b, const ProcessListQuery& query);

// The pids of the window [offset, offset + limit) of the items in the
// query's order; ties, whatever the direction, go by pid ascending.
std::vector<std::uint32_t> process_list_window(std::vector<ProcessSortItem>& items, const ProcessListQuery& query);

// Figures added up over a subtree or a group: unknown figures count as
// nothing, and a sum of nothing but unknowns is unknown.
struct ProcessSums {
  std::uint64_t count = 0;
  double cpu_usage = 0;
  std::optional<double> gpu_usage;
  std::uint64_t memory = 0;
  std::optional<std::uint64_t> read_bytes, written_bytes;

  bool operator==(const ProcessSums&) const = default;
};

// One process as the tree and the groups see it: its place, the filter's
// verdict and its figures (the texts are fetched for the rows answered).
struct ProcessListNode {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent;
  bool matches = true;
  ProcessSortItem sort;
  float cpu_usage = 0.0f;
  std::optional<double> gpu_usage;
  std::uint64_t memory = 0;
  std::optional<std::uint64_t> read_bytes, written_bytes;  // per second
  std::size_t group = 0;  // groups mode: its group's index
};

void add_to_sums(ProcessSums& sums, const ProcessListNode& node);

// One visible row of the tree: nodes[node] at `depth`.
struct ProcessTreeRow {
  std::size_t node = 0;
  std::uint32_t depth = 0;
  std::uint32_t children = 0;   // kept by the filter
  bool collapsed = false;       // its subtree is left out (it has children)
  bool match = true;            // false: kept only as an ancestor of a match
  std::optional<ProcessSums> subtree;  // on a collapsed row: itself and all below it
};

// The transfers of at most this many processes summed by collapsed rows (or
// closed groups) are read beside an answer's rows: on a machine of many
// thousands the sums count those read.
inline constexpr std::size_t kProcessListMostSummedIo = 500;

struct ProcessTreeWindow {
  std::uint64_t total = 0;  // visible rows
  std::vector<ProcessTreeRow> rows;
  std::vector<std::uint32_t> summed;  // pids below the collapsed rows, at most kProcessListMostSummedIo
};

// The tree of `nodes` (ascending by pid): each under its parent; one whose
// parent is gone under PID 1 (a root when PID 1 is absent), as the kernel
// reparents; PID 1 and the parentless roots. A cycle in the parents (which
// only a lying table has) is cut where it was found and hung under PID 1.
// Siblings in the query's order; the filter keeps matches and their
// ancestors; the window of the visible rows, depth first, after collapse.
// Iterative throughout: a chain of any depth costs no stack.
ProcessTreeWindow process_tree_window(const std::vector<ProcessListNode>& nodes, const ProcessListQuery& query);

enum class ProcessGroupKind { App, Service, Container, System, Other };
std::string_view process_group_kind_text(ProcessGroupKind kind);

inline constexpr std::string_view kSystemGroupKey = "system";
inline constexpr std::string_view kSystemGroupName = "Procesos del sistema";
inline constexpr std::string_view kOtherGroupKey = "other";
inline constexpr std::string_view kOtherGroupName = "Otros procesos";
// A key longer than this is cut and told apart by a hash of the whole.
inline constexpr std::size_t kProcessGroupKeyBytes = 120;

struct ProcessGroup {
  std::string key;  // what the page sends back in "expanded"
  ProcessGroupKind kind = ProcessGroupKind::Other;
  std::string name;
  std::optional<std::string> unit;
};

// The group of a process from where systemd keeps it: an application by its
// desktop file's name (key "app:<desktop id>"), else by its unit (the key);
// a user's service by its unit; a container (docker, podman, a
// systemd-nspawn or other machine) by its name (key "docker:<id>",
// "podman:<id>", "machine:<name>"), with or without systemd; the system
// (system.slice, init.scope, the kernel's threads); the rest. Without systemd
// every other process is "other".
ProcessGroup process_group_of(const ProcessApp* app, std::uint32_t pid, std::optional<std::uint32_t> parent,
                              bool systemd, const DesktopNames* names);

// One visible row of the groups: a group (groups[index]) or, under an
// expanded group, a process (nodes[index]).
struct ProcessGroupRow {
  bool is_group = true;
  std::size_t index = 0;
  bool expanded = false;
  ProcessSums sums;  // a group's
};

struct ProcessGroupWindow {
  std::uint64_t total = 0;
  std::vector<ProcessGroupRow> rows;
};

// Apps by the column, then the user's services, then the containers (each
// by the column), then the system, then the rest; a group's processes by the column. The filter keeps
// matching processes with their groups, and every process of a group whose
// name matches; groups left empty are left out.
ProcessGroupWindow process_group_window(const std::vector<ProcessListNode>& nodes,
                                        const std::vector<ProcessGroup>& groups, const ProcessListQuery& query);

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
  std::optional<int> nice;

  // Tree and groups modes: the row's depth.
  std::optional<std::uint32_t> depth;
  struct Tree {
    std::uint32_t children = 0;
    bool collapsed = false;
    bool match = true;
    std::optional<ProcessSums> subtree;
    bool operator==(const Tree&) const = default;
  };
  std::optional<Tree> tree;
  // A group row: `name` is the group's; the process's fields are not written.
  struct Group {
    std::string key;
    ProcessGroupKind kind = ProcessGroupKind::Other;
    std::optional<std::string> unit;
    bool expanded = false;
    ProcessSums sums;
    bool operator==(const Group&) const = default;
  };
  std::optional<Group> group;

  bool operator==(const ProcessListRow&) const = default;
};

struct ProcessListAnswer {
  std::uint64_t total = 0;
  std::vector<ProcessListRow> rows;
  std::optional<bool> systemd;  // written in groups mode
};

// `text` cut to at most `chars` characters (UTF-8 code points), the last
// one "…" when it was cut.
std::string shorten_text(std::string_view text, std::size_t chars);

// {"total":…,"rows":[…]} (and "systemd" in groups mode) under
// kAnswerBytes. The texts share what the figures leave: each row's
// command line (at most 200 characters; a group's unit), then its name and
// user, are shortened further when the rows would not fit otherwise; should
// even the figures not fit, the last rows are left out. In the tree and
// groups modes each row keeps room for the start of its name, so a long
// window may end early there rather than show rows without names.
std::string process_list_json(const ProcessListAnswer& answer);

}  // namespace orbel
