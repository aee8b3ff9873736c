#include "system_info_service.h"

#include <memory>
#include <utility>

#include "process_list.h"
#include "records_json.h"
#include "top_processes.h"
#include "utf8.h"

namespace orbel {

namespace {

using Machine = MachineProvider;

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

// One hold each: refresh the memory, then take the one figure.
MemoryFigures fresh_memory(SystemSnapshot& s) {
  return s.with([](Machine& m) {
    m.refresh_memory();
    return m.memory();
  });
}

std::uint64_t fresh_total_memory(SystemSnapshot& s) { return fresh_memory(s).total; }
std::uint64_t fresh_used_memory(SystemSnapshot& s) { return fresh_memory(s).used(); }
std::uint64_t fresh_total_swap(SystemSnapshot& s) { return fresh_memory(s).swap_total; }
std::uint64_t fresh_used_swap(SystemSnapshot& s) { return fresh_memory(s).swap_used; }

// Four consecutive readings, one per figure, as each figure is taken.
MemoryReport memory_report(SystemSnapshot& s) {
  MemoryReport r;
  r.total_memory = fresh_total_memory(s);
  r.used_memory = fresh_used_memory(s);
  r.total_swap = fresh_total_swap(s);
  r.used_swap = fresh_used_swap(s);
  return r;
}

IdentityReport identity_report(SystemSnapshot& s) {
  IdentityReport r;
  r.hostname = s.with([](Machine& m) { return m.hostname(); });
  r.kernel_version = s.with([](Machine& m) { return m.kernel_version(); });
  r.os_version = s.with([](Machine& m) { return m.os_version(); });
  r.name = s.with([](Machine& m) { return m.os_name(); });
  return r;
}

std::vector<ProcessorEntry> copy_processors(SystemSnapshot& s) {
  return s.with([](Machine& m) { return m.processors(); });
}

std::vector<ProcessEntry> copy_processes(SystemSnapshot& s) {
  return s.with([](Machine& m) {
    std::vector<ProcessEntry> out;
    m.read_process_details();
    m.read_every_process_io();
    m.copy_processes(out);
    return out;
  });
}

// Past this many rows the read-ahead is no longer doubled: a long list is
// not the once-a-second table.
constexpr std::size_t kReadAheadUpTo = 50;

// The rows are chosen under the hold, copying only the kept ones; written after it.
// Every answer reads its rows' GPU use, so a row's share covers the time since
// the answer before (none for a process that was not a row then).
std::vector<ProcessSummary> top_processes(SystemSnapshot& s, std::size_t count) {
  // The refresh reads no transfers; they are read here for the rows and for
  // as many runners-up, so a process that enters the rows next second has a
  // reading to differ from (the table shows per-second transfers).
  const std::size_t read_ahead = count > kReadAheadUpTo ? count : 2 * count;
  TopProcesses top(read_ahead);
  return s.with([&top, count](Machine& m) {
    m.visit_processes([&top](const ProcessEntry& p) { top.offer(p); });
    std::vector<ProcessSummary> rows = top.take();
    std::vector<std::uint32_t> pids;
    for (const ProcessSummary& row : rows) pids.push_back(row.pid);
    m.read_process_io(pids);
    if (rows.size() > count) rows.resize(count);
    pids.resize(rows.size());
    m.sample_process_gpu(pids);
    for (ProcessSummary& row : rows) {
      if (const ProcessEntry* entry = m.find_process(row.pid)) row.disk_usage = entry->disk_usage;
      const ProcessGpu gpu = m.process_gpu(row.pid);
      row.gpu_usage = gpu.usage;
      row.gpu_memory = gpu.memory;
    }
    return rows;
  });
}

// "count": how many rows, a whole number; the default when absent.
std::optional<std::size_t> top_count(const CommandArgs& args) {
  const ArgValue* count = args.find("count");
  if (count == nullptr || std::holds_alternative<std::nullptr_t>(*count)) return kDefaultTopProcesses;
  const auto n = arg_whole_number(*count);
  return n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
}

// Filters every process, sorts the matches and answers the window, under one
// hold; the JSON is written after it. Texts are read once per process and
// kept; transfers only for the rows answered, or for every process while the
// list is sorted by them; GPU use only for the processes known to hold GPU
// files.
CommandAnswer process_list(SystemSnapshot& s, const CommandArgs& args) {
  auto parsed = parse_process_list_query(args);
  if (const auto* why = std::get_if<std::string>(&parsed)) return CommandAnswer::failure(*why);
  const ProcessListQuery& query = std::get<ProcessListQuery>(parsed);
  const ProcessFilter filter(query.filter);
  const ProcessListAnswer answer = s.with([&](Machine& m) {
    m.read_process_list_texts();
    if (query.sort == ProcessSortKey::Read || query.sort == ProcessSortKey::Written) m.read_every_process_io();
    m.sample_process_gpu(m.gpu_holders());
    std::vector<ProcessSortItem> items;
    m.visit_process_list([&](const ProcessEntry& entry, const ProcessListFacts& facts) {
      if (!filter.matches(entry.pid, entry.name, facts.command_line, facts.user)) return;
      const std::optional<double> gpu = query.sort == ProcessSortKey::Gpu ? m.process_gpu(entry.pid).usage : std::nullopt;
      items.push_back(process_sort_item(query.sort, entry, facts, gpu));
    });
    ProcessListAnswer out;
    out.total = items.size();
    const std::vector<std::uint32_t> pids = process_list_window(items, query);
    m.read_process_io(pids);
    for (const std::uint32_t pid : pids) {
      const ProcessEntry* entry = m.find_process(pid);
      const std::optional<ProcessListFacts> facts = m.process_list_facts(pid);
      if (entry == nullptr || !facts) continue;
      out.rows.push_back({pid, facts->start_ticks, entry->name, std::string(facts->user),
                          std::string(facts->command_line), entry->cpu_usage, m.process_gpu(pid).usage,
                          entry->memory, facts->read_rate, facts->written_rate});
    }
    return out;
  });
  return CommandAnswer::success(process_list_json(answer));
}

// "pid", "start_time" (whole numbers) and "force" (true or false, false when
// absent): the process the person saw, ended by the machine's rules.
CommandAnswer end_process(SystemSnapshot& s, const CommandArgs& args) {
  const ArgValue* pid = args.find("pid");
  const auto pid_number = pid ? arg_whole_number(*pid) : std::nullopt;
  if (!pid_number) return CommandAnswer::failure("end_process: \"pid\" must be a whole number");
  const ArgValue* start = args.find("start_time");
  const auto start_ticks = start ? arg_whole_number(*start) : std::nullopt;
  if (!start_ticks) return CommandAnswer::failure("end_process: \"start_time\" must be a whole number");
  bool force = false;
  if (const ArgValue* f = args.find("force"); f != nullptr && !std::holds_alternative<std::nullptr_t>(*f)) {
    const auto* flag = std::get_if<bool>(f);
    if (!flag) return CommandAnswer::failure("end_process: \"force\" must be true or false");
    force = *flag;
  }
  // No pid is this large: the process seen cannot be there any more.
  if (*pid_number > 0xffffffffu) return CommandAnswer::failure("El proceso ya terminó");
  const auto refused = s.with([&](Machine& m) {
    return m.end_process(static_cast<std::uint32_t>(*pid_number), *start_ticks, force);
  });
  return refused ? CommandAnswer::failure(*refused) : CommandAnswer::success_null();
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

std::vector<DiskEntry> list_disks(SystemSnapshot& s) {
  return s.with([](Machine& m) { return m.disks(); });
}
std::vector<NetworkEntry> list_networks(SystemSnapshot& s) {
  return s.with([](Machine& m) { return m.networks(); });
}
std::vector<SensorEntry> list_sensors(SystemSnapshot& s) {
  return s.with([](Machine& m) { return m.sensors(); });
}

// Key by key, each figure under its own hold; the JSON is written after the
// last hold so the lock is never held while writing.
SystemReport system_report(SystemSnapshot& s) {
  SystemReport r;
  r.identity = identity_report(s);
  r.memory = memory_report(s);
  // cpu_count is written as the length of this very copy, so the two keys
  // can never disagree.
  r.cpus = copy_processors(s);
  r.disks = list_disks(s);
  r.networks = list_networks(s);
  r.components = list_sensors(s);
  r.processes = copy_processes(s);
  return r;
}

using Command = CommandAnswer (*)(SystemSnapshot&, const CommandArgs&);

// What the commands answered from the history have.
struct HistoryPart {
  HistorySampler* sampler;  // none: an empty history
  bool sample_first;        // a one-command tool: no thread samples
};
using HistoryCommand = CommandAnswer (*)(const HistoryPart&, const CommandArgs&);

CommandAnswer answer_history(const HistoryPart& history, const CommandArgs& args) {
  const auto after = whole_number_arg(args, "after");
  if (!after) return CommandAnswer::failure("history: \"after\" must be a whole number");
  if (history.sampler == nullptr) return CommandAnswer::success(history_json(HistoryRing(1), std::nullopt));
  if (history.sample_first) history.sampler->sample();
  return CommandAnswer::success(history.sampler->answer(*after));
}

constexpr unsigned kProcessors = static_cast<unsigned>(SnapshotPart::Processors);
constexpr unsigned kProcesses = static_cast<unsigned>(SnapshotPart::Processes);

struct NamedCommand {
  std::string_view name;
  Command run;
  // The stateful parts the answer shows as they stand (memory is read fresh
  // by every command that shows it).
  unsigned needs = 0;
  // Instead of `run`: answered from the history, not the snapshot.
  HistoryCommand from_history = nullptr;
};

constexpr std::string_view kDebug = "debug";

// One row per command: adding a command is adding its row. All but "debug",
// which answers a constant and needs no part of the snapshot.
constexpr NamedCommand kCommands[] = {
    // Our own: the processes holding the most memory, with the figures a table shows.
    {"top_processes",
     [](SystemSnapshot& s, const CommandArgs& args) {
       const std::optional<std::size_t> count = top_count(args);
       return count ? answer_json(top_processes(s, *count))
                    : CommandAnswer::failure("top_processes: \"count\" must be a whole number");
     },
     kProcesses},
    // Our own: every process, filtered, sorted and windowed; and ending one.
    {"process_list", process_list, kProcesses},
    {"end_process", end_process},
    {"all_sys_info", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(system_report(s)); }, kProcessors | kProcesses},
    {"cpu_info", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(ProcessorReport{copy_processors(s)}); }, kProcessors},
    {"cpus", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(copy_processors(s)); }, kProcessors},
    {"cpu_count",
     [](SystemSnapshot& s, const CommandArgs&) {
       return answer_count(s.with([](Machine& m) { return static_cast<std::uint64_t>(m.processors().size()); }));
     },
     kProcessors},
    {"processes", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(copy_processes(s)); }, kProcesses},
    {"memory_info", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(memory_report(s)); }},
    {"total_memory", [](SystemSnapshot& s, const CommandArgs&) { return answer_count(fresh_total_memory(s)); }},
    {"used_memory", [](SystemSnapshot& s, const CommandArgs&) { return answer_count(fresh_used_memory(s)); }},
    {"total_swap", [](SystemSnapshot& s, const CommandArgs&) { return answer_count(fresh_total_swap(s)); }},
    {"used_swap", [](SystemSnapshot& s, const CommandArgs&) { return answer_count(fresh_used_swap(s)); }},
    {"static_info", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(identity_report(s)); }},
    {"hostname", [](SystemSnapshot& s, const CommandArgs&) { return answer_text(s.with([](Machine& m) { return m.hostname(); })); }},
    {"name", [](SystemSnapshot& s, const CommandArgs&) { return answer_text(s.with([](Machine& m) { return m.os_name(); })); }},
    {"kernel_version",
     [](SystemSnapshot& s, const CommandArgs&) { return answer_text(s.with([](Machine& m) { return m.kernel_version(); })); }},
    {"os_version", [](SystemSnapshot& s, const CommandArgs&) { return answer_text(s.with([](Machine& m) { return m.os_version(); })); }},
    {"disks", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(list_disks(s)); }},
    {"networks", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(list_networks(s)); }},
    {"components", [](SystemSnapshot& s, const CommandArgs&) { return answer_json(list_sensors(s)); }},
    {"batteries",
     [](SystemSnapshot& s, const CommandArgs&) {
       auto listed = s.with([](Machine& m) { return m.batteries(); });
       if (auto* why = std::get_if<std::string>(&listed)) return CommandAnswer::failure(*why);
       return answer_json(std::get<std::vector<BatteryEntry>>(listed));
     }},
    // The last ten minutes, one sample a second: those after "after".
    {"history", nullptr, 0, answer_history},
    {"refresh_all",
     [](SystemSnapshot& s, const CommandArgs&) {
       s.with([](Machine& m) {
         m.refresh_memory();
         m.refresh_processors();
         m.refresh_processes(ProcessRefresh::Everything);
       });
       return CommandAnswer::success_null();
     }},
    {"refresh_memory",
     [](SystemSnapshot& s, const CommandArgs&) {
       s.with([](Machine& m) { m.refresh_memory(); });
       return CommandAnswer::success_null();
     }},
    {"refresh_cpu",
     [](SystemSnapshot& s, const CommandArgs&) {
       s.with([](Machine& m) { m.refresh_processors(); });
       return CommandAnswer::success_null();
     }},
    {"refresh_processes",
     [](SystemSnapshot& s, const CommandArgs&) {
       s.with([](Machine& m) { m.refresh_processes(ProcessRefresh::Figures); });
       return CommandAnswer::success_null();
     }},
};

}  // namespace

SystemInfoService::SystemInfoService(std::unique_ptr<MachineProvider> machine, SnapshotStart start,
                                     std::shared_ptr<HistorySampler> history)
    : snapshot_(std::move(machine), start),
      history_(std::move(history)),
      sample_on_demand_(start == SnapshotStart::OnDemand) {
  if (history_ && !sample_on_demand_) history_->start();
}

void SystemInfoService::handle(std::string_view command, const CommandArgs& args, Responder respond) {
  if (command == kDebug) {
    // Reads nothing and takes no lock. It runs where every other command
    // runs (the host's worker), so no thread of its own outlives the window.
    respond(CommandAnswer::success(std::string(kDebugAnswer)));
    return;
  }
  respond(answer(command, args));
}

std::vector<std::string_view> SystemInfoService::command_names() {
  std::vector<std::string_view> names{kDebug};
  for (const NamedCommand& c : kCommands) names.push_back(c.name);
  return names;
}

CommandAnswer SystemInfoService::answer(std::string_view command, const CommandArgs& args) {
  for (const NamedCommand& c : kCommands) {
    if (c.name == command) {
      if (c.from_history != nullptr) return c.from_history(HistoryPart{history_.get(), sample_on_demand_}, args);
      snapshot_.ensure(c.needs);
      return c.run(snapshot_, args);
    }
  }
  return CommandAnswer::failure("command " + quoted_input(command) + " not found");
}

}  // namespace orbel
