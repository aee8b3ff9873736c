#include "system_info_service.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "devices.h"
#include "process_details.h"
#include "process_list.h"
#include "read_lane.h"
#include "records_json.h"
#include "top_processes.h"
#include "utf8.h"

namespace orbel {

namespace {

using FramePtr = Collector::FramePtr;

template <typename T>
CommandAnswer answer_json(const T& value) {
  return CommandAnswer::success(to_json(value));
}

CommandAnswer answer_text(const std::optional<std::string>& text) {
  std::string out;
  JsonWriter(out).optional(text);
  return CommandAnswer::success(std::move(out));
}

CommandAnswer answer_count(std::uint64_t value) {
  std::string out;
  JsonWriter(out).number(value);
  return CommandAnswer::success(std::move(out));
}

// All four from the frame's one reading, so they always add up.
MemoryReport memory_report(const Frame& f) {
  MemoryReport r;
  r.total_memory = f.memory.total;
  r.used_memory = f.memory.used();
  r.total_swap = f.memory.swap_total;
  r.used_swap = f.memory.swap_used;
  return r;
}

IdentityReport identity_report(MachineProvider& m) {
  IdentityReport r;
  r.hostname = m.hostname();
  r.kernel_version = m.kernel_version();
  r.os_version = m.os_version();
  r.name = m.os_name();
  return r;
}

std::vector<ProcessEntry> copy_processes(const Frame& f) {
  std::vector<ProcessEntry> out;
  out.reserve(f.processes.size());
  for (const FrameProcess& p : f.processes) out.push_back(p.entry);
  return out;
}

// Past this many rows the read-ahead is no longer doubled: a long list is
// not the once-a-second table.
constexpr std::size_t kReadAheadUpTo = 50;

std::vector<ProcessSummary> top_processes(const Frame& f, std::size_t count) {
  TopProcesses top(count);
  for (const FrameProcess& p : f.processes) top.offer(p.entry);
  std::vector<ProcessSummary> rows = top.take();
  for (ProcessSummary& row : rows) {
    if (const FrameProcess* p = f.find(row.pid)) {
      row.gpu_usage = p->gpu.usage;
      row.gpu_memory = p->gpu.memory;
      // A second's transfers, from the frame's two readings; none before a
      // process has two (a first reading's counts are its whole life's).
      row.disk_usage.read_bytes = p->read_rate.value_or(0);
      row.disk_usage.written_bytes = p->written_rate.value_or(0);
    }
  }
  return rows;
}

// "count": how many rows, a whole number; the default when absent.
std::optional<std::size_t> top_count(const CommandArgs& args) {
  const ArgValue* count = args.find("count");
  if (count == nullptr || std::holds_alternative<std::nullptr_t>(*count)) return kDefaultTopProcesses;
  const auto n = arg_whole_number(*count);
  return n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
}

// What the filter and the sort look at: views into the frame, which outlives
// them, so no shared pointer is copied for each of thousands of processes.
ProcessListFacts facts_of(const FrameProcess& p) {
  return {p.start_ticks, nullptr, p.user(), p.command_line(), p.read_rate, p.written_rate,
          p.storage_read_rate, p.storage_written_rate, p.nice, nullptr};
}

ProcessListRow row_of(const FrameProcess& p) {
  ProcessListRow row;
  row.pid = p.entry.pid;
  row.start_ticks = p.start_ticks;
  row.name = p.entry.name;
  row.user = p.user();
  row.cmd = p.command_line();
  row.cpu_usage = p.entry.cpu_usage;
  row.gpu_usage = p.gpu.usage;
  row.memory = p.entry.memory;
  row.read_bytes = p.storage_read_rate;
  row.written_bytes = p.storage_written_rate;
  row.nice = p.nice;
  return row;
}

ProcessListNode node_of(const FrameProcess& p, const ProcessFilter& filter, const ProcessListQuery& query) {
  const ProcessListFacts facts = facts_of(p);
  ProcessListNode node;
  node.pid = p.entry.pid;
  node.parent = p.entry.parent;
  node.matches = filter.matches(p.entry.pid, p.entry.name, facts.command_line, facts.user);
  node.sort = process_sort_item(query.sort, p.entry, facts, p.gpu.usage);
  node.cpu_usage = p.entry.cpu_usage;
  node.gpu_usage = p.gpu.usage;
  node.memory = p.entry.memory;
  node.read_bytes = p.storage_read_rate;
  node.written_bytes = p.storage_written_rate;
  return node;
}

ProcessListRow::Tree tree_fields(const ProcessTreeRow& r) { return {r.children, r.collapsed, r.match, r.subtree}; }

ProcessListAnswer process_tree(const Frame& f, const ProcessListQuery& query, std::vector<std::uint32_t>& io) {
  const ProcessFilter filter(query.filter);
  std::vector<ProcessListNode> nodes;
  nodes.reserve(f.processes.size());
  for (const FrameProcess& p : f.processes) nodes.push_back(node_of(p, filter, query));
  const ProcessTreeWindow window = process_tree_window(nodes, query);
  ProcessListAnswer out;
  out.total = window.total;
  for (const ProcessTreeRow& r : window.rows) {
    ProcessListRow row = row_of(f.processes[r.node]);
    row.depth = r.depth;
    row.tree = tree_fields(r);
    out.rows.push_back(std::move(row));
    io.push_back(nodes[r.node].pid);
  }
  io.insert(io.end(), window.summed.begin(), window.summed.end());
  return out;
}

ProcessListAnswer process_groups(const Frame& f, const ProcessListQuery& query, std::vector<std::uint32_t>& io) {
  const ProcessFilter filter(query.filter);
  bool systemd = false;
  for (const FrameProcess& p : f.processes) {
    if (p.app && p.app->systemd) {
      systemd = true;
      break;
    }
  }
  // One group per application: processes of the same cgroup share its
  // classification, so each is named once.
  std::vector<ProcessGroup> groups;
  std::map<std::string, std::size_t, std::less<>> by_key;
  std::map<const ProcessApp*, std::size_t> by_app;
  std::vector<ProcessListNode> nodes;
  nodes.reserve(f.processes.size());
  const DesktopNames* names = f.desktop_names.get();
  for (const FrameProcess& p : f.processes) {
    ProcessListNode node = node_of(p, filter, query);
    const bool kernel = p.entry.pid == 2 || p.entry.parent == 2u;
    const auto cached = p.app && !kernel ? by_app.find(p.app.get()) : by_app.end();
    if (cached != by_app.end()) {
      node.group = cached->second;
    } else {
      ProcessGroup group = process_group_of(p.app.get(), p.entry.pid, p.entry.parent, systemd, names);
      auto [at, added] = by_key.try_emplace(group.key, groups.size());
      if (added) groups.push_back(std::move(group));
      node.group = at->second;
      if (p.app && !kernel) by_app.emplace(p.app.get(), node.group);
    }
    nodes.push_back(std::move(node));
  }
  const ProcessGroupWindow window = process_group_window(nodes, groups, query);
  ProcessListAnswer out;
  out.total = window.total;
  out.systemd = systemd;
  for (const ProcessGroupRow& r : window.rows) {
    if (!r.is_group) {
      ProcessListRow row = row_of(f.processes[r.index]);
      row.depth = 1;
      out.rows.push_back(std::move(row));
      io.push_back(nodes[r.index].pid);
      continue;
    }
    const ProcessGroup& g = groups[r.index];
    ProcessListRow row;
    row.name = g.name;
    row.depth = 0;
    row.group = ProcessListRow::Group{g.key, g.kind, g.unit, r.expanded, r.sums};
    out.rows.push_back(std::move(row));
  }
  // A closed group's sums want its processes' transfers.
  std::vector<std::uint8_t> closed(groups.size(), 0);
  for (const ProcessGroupRow& r : window.rows) {
    if (r.is_group && !r.expanded) closed[r.index] = 1;
  }
  const std::size_t most = io.size() + kProcessListMostSummedIo;
  for (std::size_t i = 0; i < nodes.size() && io.size() < most; ++i) {
    if (closed[nodes[i].group]) io.push_back(nodes[i].pid);
  }
  return out;
}

// Filters every process of the frame, sorts the matches and answers the
// window (as a tree, or by application, when asked); `io` gets the processes
// whose transfers the next frames read.
ProcessListAnswer process_list(const Frame& f, const ProcessListQuery& query, std::vector<std::uint32_t>& io) {
  if (query.tree) return process_tree(f, query, io);
  if (query.groups) return process_groups(f, query, io);
  const ProcessFilter filter(query.filter);
  std::vector<ProcessSortItem> items;
  items.reserve(f.processes.size());
  for (const FrameProcess& p : f.processes) {
    const ProcessListFacts facts = facts_of(p);
    if (!filter.matches(p.entry.pid, p.entry.name, facts.command_line, facts.user)) continue;
    items.push_back(process_sort_item(query.sort, p.entry, facts, p.gpu.usage));
  }
  ProcessListAnswer out;
  out.total = items.size();
  for (const std::uint32_t pid : process_list_window(items, query)) {
    const FrameProcess* p = f.find(pid);
    if (p == nullptr) continue;
    out.rows.push_back(row_of(*p));
    io.push_back(pid);
  }
  return out;
}

// "pid", "start_ticks" (whole numbers) and "force" (true or false, false when
// absent): the process the person saw, ended by the machine's rules.
CommandAnswer end_process(MachineProvider& m, const CommandArgs& args) {
  const ArgValue* pid = args.find("pid");
  const auto pid_number = pid ? arg_whole_number(*pid) : std::nullopt;
  if (!pid_number) return CommandAnswer::failure("end_process: \"pid\" must be a whole number");
  const ArgValue* start = args.find("start_ticks");
  const auto start_ticks = start ? arg_whole_number(*start) : std::nullopt;
  if (!start_ticks) return CommandAnswer::failure("end_process: \"start_ticks\" must be a whole number");
  bool force = false;
  if (const ArgValue* f = args.find("force"); f != nullptr && !std::holds_alternative<std::nullptr_t>(*f)) {
    const auto* flag = std::get_if<bool>(f);
    if (!flag) return CommandAnswer::failure("end_process: \"force\" must be true or false");
    force = *flag;
  }
  // No pid is this large: the process seen cannot be there any more.
  if (*pid_number > 0xffffffffu) return CommandAnswer::failure(std::string(end_refusal_text(ProcessRefusal::ended)));
  const auto refused = m.end_process(static_cast<std::uint32_t>(*pid_number), *start_ticks, force);
  return refused ? CommandAnswer::failure(std::string(end_refusal_text(*refused))) : CommandAnswer::success_null();
}

// "pid" and "start_ticks", the process seen, as end_process takes them; the
// error text for `command` when either is not a whole number.
std::variant<std::pair<std::uint64_t, std::uint64_t>, std::string> process_seen(std::string_view command,
                                                                               const CommandArgs& args) {
  const ArgValue* pid = args.find("pid");
  const auto pid_number = pid ? arg_whole_number(*pid) : std::nullopt;
  if (!pid_number) return std::string(command) + ": \"pid\" must be a whole number";
  const ArgValue* start = args.find("start_ticks");
  const auto start_ticks = start ? arg_whole_number(*start) : std::nullopt;
  if (!start_ticks) return std::string(command) + ": \"start_ticks\" must be a whole number";
  return std::pair{*pid_number, *start_ticks};
}

// A whole number from -20 to 19, as a page sends it (-5, or 5.0).
std::optional<int> nice_arg(const ArgValue* value) {
  if (value == nullptr) return std::nullopt;
  double n = 0;
  if (const auto* u = std::get_if<std::uint64_t>(value)) n = *u > 19 ? 20.0 : static_cast<double>(*u);
  else if (const auto* i = std::get_if<std::int64_t>(value)) n = *i < -20 ? -21.0 : *i > 19 ? 20.0 : static_cast<double>(*i);
  else if (const auto* d = std::get_if<double>(value)) n = *d;
  else return std::nullopt;
  if (!(n >= -20 && n <= 19) || n != std::floor(n)) return std::nullopt;
  return static_cast<int>(n);
}

// "pid", "start_ticks" and "nice": every thread of the process seen gets
// that nice value, by end_process's rules.
CommandAnswer set_priority(MachineProvider& m, const CommandArgs& args) {
  auto seen = process_seen("set_priority", args);
  if (auto* why = std::get_if<std::string>(&seen)) return CommandAnswer::failure(*why);
  const auto [pid, start_ticks] = std::get<std::pair<std::uint64_t, std::uint64_t>>(seen);
  const auto nice = nice_arg(args.find("nice"));
  if (!nice) return CommandAnswer::failure("set_priority: \"nice\" must be a whole number from -20 to 19");
  if (pid > 0xffffffffu) return CommandAnswer::failure(std::string(priority_refusal_text(ProcessRefusal::ended)));
  const auto refused = m.set_priority(static_cast<std::uint32_t>(pid), start_ticks, *nice);
  return refused ? CommandAnswer::failure(std::string(priority_refusal_text(*refused))) : CommandAnswer::success_null();
}

// "pid", "start_ticks" and "files" (true or false, false when absent): one
// process read now, on the asking thread, within the reader's deadline. The
// GPU memory comes from the latest frame where it has the GPU figures.
CommandAnswer process_details(const std::shared_ptr<Collector>& c, const CommandArgs& args) {
  auto seen = process_seen("process_details", args);
  if (auto* why = std::get_if<std::string>(&seen)) return CommandAnswer::failure(*why);
  const auto [pid, start_ticks] = std::get<std::pair<std::uint64_t, std::uint64_t>>(seen);
  ProcessDetailsAsk ask;
  if (const ArgValue* f = args.find("files"); f != nullptr && !std::holds_alternative<std::nullptr_t>(*f)) {
    const auto* flag = std::get_if<bool>(f);
    if (!flag) return CommandAnswer::failure("process_details: \"files\" must be true or false");
    ask.files = *flag;
  }
  const std::string ended(priority_refusal_text(ProcessRefusal::ended));
  if (pid > 0xffffffffu) return CommandAnswer::failure(ended);
  ask.pid = static_cast<std::uint32_t>(pid);
  ask.start_ticks = start_ticks;
  const FramePtr frame = c->latest();
  const FrameProcess* known = frame->find(ask.pid);
  const bool frame_gpu = (frame->has & kNeedProcessGpu) != 0 && known != nullptr && known->start_ticks == start_ticks;
  ask.gpu = !frame_gpu;
  auto details = c->machine().process_details(ask);
  if (!details) return CommandAnswer::failure(ended);
  if (frame_gpu) details->gpu_memory = known->gpu.memory;
  // An application is named as the applications view names its group.
  if (details->application && details->application->app) {
    {
      // A first reading of the folders may take longer; it goes on in the
      // background and names the application next time.
      const ReadLane::Deadline soon(std::chrono::steady_clock::now() + std::chrono::milliseconds(40));
      c->machine().look_at_desktop_files();
    }
    const std::shared_ptr<const DesktopNames> names = c->machine().desktop_names();
    const ProcessGroup group = process_group_of(details->application->app.get(), details->pid, details->parent_pid,
                                                /*systemd=*/true, names.get());
    if (group.kind == ProcessGroupKind::App) details->application->name = group.name;
  }
  return CommandAnswer::success(process_details_json(*details));
}

// An argument that is a whole number. Outer nothing: it is something else;
// inner nothing: it is absent or null.
std::optional<std::optional<std::uint64_t>> whole_number_arg(const CommandArgs& args, std::string_view name) {
  const ArgValue* value = args.find(name);
  if (value == nullptr || std::holds_alternative<std::nullptr_t>(*value)) return std::optional<std::uint64_t>();
  const auto n = arg_whole_number(*value);
  if (!n) return std::nullopt;
  return std::optional<std::uint64_t>(*n);
}

// A reading that may block (a volume's statvfs on a hung mount, a battery's
// driver), run on the lane: nothing when it has not come back in time.
template <typename T, typename F>
std::optional<T> on_lane(const std::shared_ptr<Collector>& collector, const char* key, F&& read) {
  auto result = std::make_shared<std::optional<T>>();
  const auto outcome = ReadLane::shared().run(
      key, [collector, result, read] { *result = read(collector->machine()); },
      std::chrono::steady_clock::now() + SystemInfoService::kListingWait);
  if (outcome != ReadLane::Outcome::done) return std::nullopt;
  return std::move(*result);
}

CommandAnswer late(std::string_view what) {
  return CommandAnswer::failure(std::string(what) + ": the machine did not answer within 1 s; ask again later");
}

using SharedCollector = std::shared_ptr<Collector>;

// A command answered from a frame: the parts it needs, and its answer made
// from a frame that has them.
struct FrameAsk {
  unsigned needs = 0;
  std::function<CommandAnswer(const Frame&)> answer;
};
// What a command does when asked: answer at once (a bad argument, a reading
// made there and then), or wait for a frame.
using Asked = std::variant<CommandAnswer, FrameAsk>;

// A command whose answer is one figure of a frame, arguments aside.
FrameAsk from_frame(unsigned needs, CommandAnswer (*answer)(const Frame&)) { return {needs, answer}; }

struct NamedCommand {
  std::string_view name;
  Asked (*ask)(const SharedCollector&, const CommandArgs&);
  // Asked once a second by the page: each ask is answered from a new frame.
  bool each_second = false;
};

constexpr unsigned kProcessRecords = kNeedProcesses | kNeedProcessDetails | kNeedEveryIo;

template <typename T, typename F>
CommandAnswer listing(const std::shared_ptr<Collector>& c, const char* name, F read) {
  auto got = on_lane<T>(c, name, read);
  return got ? answer_json(*got) : late(name);
}

// What "all_sys_info" reads when asked, before its frame: the identity texts
// and the listings.
SystemReport system_listings(const std::shared_ptr<Collector>& c) {
  SystemReport r;
  if (auto identity = on_lane<IdentityReport>(c, "static_info", identity_report)) r.identity = std::move(*identity);
  // A listing that did not answer in time is left empty in this answer.
  if (auto d = on_lane<std::vector<DiskEntry>>(c, "disks", [](MachineProvider& m) { return m.disks(); })) r.disks = *d;
  if (auto n = on_lane<std::vector<NetworkEntry>>(c, "networks", [](MachineProvider& m) { return m.networks(); })) {
    r.networks = *n;
  }
  if (auto s = on_lane<std::vector<SensorEntry>>(c, "components", [](MachineProvider& m) { return m.sensors(); })) {
    r.components = *s;
  }
  return r;
}

constexpr std::string_view kDebug = "debug";

Asked no_answer(const SharedCollector&, const CommandArgs&) { return CommandAnswer::success_null(); }

// Filters every process of the frame, sorts and windows it; the window's
// rows have their transfers read from the next frames on.
Asked ask_process_list(const SharedCollector& c, const CommandArgs& args) {
  auto parsed = parse_process_list_query(args);
  if (const auto* why = std::get_if<std::string>(&parsed)) return CommandAnswer::failure(*why);
  const ProcessListQuery query = std::get<ProcessListQuery>(std::move(parsed));
  unsigned needs = kNeedProcesses | kNeedProcessTexts | kNeedProcessGpu;
  if (query.sort == ProcessSortKey::Read || query.sort == ProcessSortKey::Written) needs |= kNeedEveryIo;
  if (query.groups) needs |= kNeedProcessGroups;
  return FrameAsk{needs, [c, query](const Frame& f) {
                    std::vector<std::uint32_t> pids;
                    const ProcessListAnswer list = process_list(f, query, pids);
                    c->want_io(pids);
                    return CommandAnswer::success(process_list_json(list));
                  }};
}

Asked ask_top_processes(const SharedCollector& c, const CommandArgs& args) {
  const std::optional<std::size_t> count = top_count(args);
  if (!count) return CommandAnswer::failure("top_processes: \"count\" must be a whole number");
  // The collector reads the transfers of twice the rows; past kReadAheadUpTo,
  // of the rows alone.
  c->want_top(*count > kReadAheadUpTo ? *count / 2 : *count);
  return FrameAsk{kNeedProcesses, [n = *count](const Frame& f) { return answer_json(top_processes(f, n)); }};
}

// The identity texts and the listings are read here, on the asking thread
// (they may wait on the lane), the per-second figures from the frame.
Asked ask_all_sys_info(const SharedCollector& c, const CommandArgs&) {
  return FrameAsk{kProcessRecords, [listings = system_listings(c)](const Frame& f) {
                    SystemReport report = listings;
                    report.memory = memory_report(f);
                    report.cpus = f.cpus;
                    report.processes = copy_processes(f);
                    return answer_json(report);
                  }};
}

// The samples after "after", answered with the frame the rest of the page's
// second is answered from (its newest sample is that frame's). Without a
// collector thread the ask reads the sample it answers first.
Asked ask_history(const SharedCollector& c, const CommandArgs& args) {
  const auto after = whole_number_arg(args, "after");
  if (!after) return CommandAnswer::failure("history: \"after\" must be a whole number");
  return FrameAsk{0, [c, after = *after](const Frame&) { return CommandAnswer::success(c->history(after)); }};
}

// The devices of "Rendimiento": their facts read on the asking thread (on
// the lane, within the frame's read budget), their figures from the frame.
Asked ask_devices(const SharedCollector& c, const CommandArgs&) {
  if (!c->running()) {
    // A one-command tool: one frame read now, its devices described.
    Collector::FramePtr frame;
    c->when(kNeedAdapters, 0, std::chrono::milliseconds(0), [&frame](const Collector::FramePtr& f) { frame = f; });
    c->devices_source().read(*frame, std::chrono::steady_clock::now() + Collector::kReadBudget);
    return c->devices_source().answer(*frame);
  }
  c->devices_source().read(*c->latest(), std::chrono::steady_clock::now() + Collector::kReadBudget);
  return FrameAsk{kNeedAdapters, [c](const Frame& f) { return c->devices_source().answer(f); }};
}

// One row per command: adding a command is adding its row. All but "debug",
// which answers a constant.
const NamedCommand kCommands[] = {
    // Our own: the processes holding the most memory, with the figures a table shows.
    {"top_processes", ask_top_processes, true},
    // Our own: every process, filtered, sorted and windowed; and ending one.
    {"process_list", ask_process_list},
    {"end_process", [](const SharedCollector& c, const CommandArgs& args) -> Asked { return end_process(c->machine(), args); }},
    // Our own: one process's priority, and its details when opened.
    {"set_priority", [](const SharedCollector& c, const CommandArgs& args) -> Asked { return set_priority(c->machine(), args); }},
    {"process_details", [](const SharedCollector& c, const CommandArgs& args) -> Asked { return process_details(c, args); }},
    {"all_sys_info", ask_all_sys_info},
    {"cpu_info",
     [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_json(ProcessorReport{f.cpus}); });
     },
     true},
    {"cpus", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_json(f.cpus); });
     }},
    {"cpu_count", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_count(f.cpus.size()); });
     }},
    {"processes", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(kProcessRecords, [](const Frame& f) { return answer_json(copy_processes(f)); });
     }},
    {"memory_info", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_json(memory_report(f)); });
     }},
    {"total_memory", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_count(f.memory.total); });
     }},
    {"used_memory", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_count(f.memory.used()); });
     }},
    {"total_swap", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_count(f.memory.swap_total); });
     }},
    {"used_swap", [](const SharedCollector&, const CommandArgs&) -> Asked {
       return from_frame(0, [](const Frame& f) { return answer_count(f.memory.swap_used); });
     }},
    {"static_info", [](const SharedCollector& c, const CommandArgs&) -> Asked {
       auto got = on_lane<IdentityReport>(c, "static_info", identity_report);
       return got ? answer_json(*got) : late("static_info");
     }},
    {"hostname", [](const SharedCollector& c, const CommandArgs&) -> Asked { return answer_text(c->machine().hostname()); }},
    {"name", [](const SharedCollector& c, const CommandArgs&) -> Asked { return answer_text(c->machine().os_name()); }},
    {"kernel_version",
     [](const SharedCollector& c, const CommandArgs&) -> Asked { return answer_text(c->machine().kernel_version()); }},
    {"os_version", [](const SharedCollector& c, const CommandArgs&) -> Asked { return answer_text(c->machine().os_version()); }},
    {"disks", [](const SharedCollector& c, const CommandArgs&) -> Asked {
       return listing<std::vector<DiskEntry>>(c, "disks", [](MachineProvider& m) { return m.disks(); });
     }},
    {"networks", [](const SharedCollector& c, const CommandArgs&) -> Asked {
       return listing<std::vector<NetworkEntry>>(c, "networks", [](MachineProvider& m) { return m.networks(); });
     }},
    {"components", [](const SharedCollector& c, const CommandArgs&) -> Asked {
       return listing<std::vector<SensorEntry>>(c, "components", [](MachineProvider& m) { return m.sensors(); });
     }},
    {"batteries", [](const SharedCollector& c, const CommandArgs&) -> Asked {
       using Listed = std::variant<std::vector<BatteryEntry>, std::string>;
       auto listed = on_lane<Listed>(c, "batteries", [](MachineProvider& m) { return m.batteries(); });
       if (!listed) return late("batteries");
       if (auto* why = std::get_if<std::string>(&*listed)) return CommandAnswer::failure(*why);
       return answer_json(std::get<std::vector<BatteryEntry>>(*listed));
     }},
    // The last ten minutes, one sample a second: those after "after".
    {"history", ask_history, true},
    // The devices "Rendimiento" lists, asked once a second while it shows.
    {"devices", ask_devices, true},
    // The collector renews the processors and the processes every second:
    // nothing is left for these to do.
    {"refresh_all", no_answer},
    {"refresh_memory", no_answer},
    {"refresh_cpu", no_answer},
    {"refresh_processes", no_answer},
};

}  // namespace

SystemInfoService::SystemInfoService(std::shared_ptr<Collector> collector)
    : collector_(std::move(collector)){}

SystemInfoService::SystemInfoService(std::unique_ptr<MachineProvider> machine, SnapshotStart start) {
  CollectorSources sources;
  sources.machine_roots = machine->roots();
  sources.machine = std::move(machine);
  collector_ = std::make_shared<Collector>(std::move(sources));
  if (start == SnapshotStart::Full) collector_->start();
}

std::vector<std::string_view> SystemInfoService::command_names() {
  std::vector<std::string_view> names{kDebug};
  for (const NamedCommand& c : kCommands) names.push_back(c.name);
  return names;
}

void SystemInfoService::handle(std::string_view command, const CommandArgs& args, Responder respond) {
  if (command == kDebug) {
    // Reads nothing and takes no lock.
    respond(CommandAnswer::success(std::string(kDebugAnswer)));
    return;
  }
  const NamedCommand* row = nullptr;
  for (const NamedCommand& c : kCommands) {
    if (c.name == command) row = &c;
  }
  if (row == nullptr) {
    respond(CommandAnswer::failure("command " + quoted_input(command) + " not found"));
    return;
  }
  Asked asked = row->ask(collector_, args);
  if (auto* now = std::get_if<CommandAnswer>(&asked)) {
    respond(std::move(*now));
    return;
  }
  FrameAsk& ask = std::get<FrameAsk>(asked);
  auto reply = [answer = std::move(ask.answer), respond = std::move(respond)](const FramePtr& f) { respond(answer(*f)); };
  if (row->each_second) {
    collector_->each_second(std::string(command), ask.needs, std::move(reply));
  } else {
    collector_->when(ask.needs, 0, kFrameWait, std::move(reply));
  }
}

}  // namespace orbel
