#include "system_info_service.h"

#include <memory>
#include <utility>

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
    m.copy_processes(out);
    return out;
  });
}

// The rows are chosen under the hold, copying only the kept ones; written after it.
// Every answer reads its rows' GPU use, so a row's share covers the time since
// the answer before (none for a process that was not a row then).
std::vector<ProcessSummary> top_processes(SystemSnapshot& s, std::size_t count) {
  TopProcesses top(count);
  return s.with([&top](Machine& m) {
    m.visit_processes([&top](const ProcessEntry& p) { top.offer(p); });
    std::vector<ProcessSummary> rows = top.take();
    std::vector<std::uint32_t> pids;
    for (const ProcessSummary& row : rows) pids.push_back(row.pid);
    m.sample_process_gpu(pids);
    for (ProcessSummary& row : rows) {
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
  if (const auto* n = std::get_if<std::uint64_t>(count)) return static_cast<std::size_t>(*n);
  if (const auto* n = std::get_if<double>(count)) {
    // 3.0 is what a page's 3 may arrive as; 3.5 and -1 are not counts.
    if (*n >= 0 && *n <= 1e15 && *n == static_cast<double>(static_cast<std::uint64_t>(*n))) {
      return static_cast<std::size_t>(*n);
    }
  }
  if (const auto* n = std::get_if<std::int64_t>(count); n != nullptr && *n >= 0) return static_cast<std::size_t>(*n);
  return std::nullopt;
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

constexpr unsigned kProcessors = static_cast<unsigned>(SnapshotPart::Processors);
constexpr unsigned kProcesses = static_cast<unsigned>(SnapshotPart::Processes);

struct NamedCommand {
  std::string_view name;
  Command run;
  // The stateful parts the answer shows as they stand (memory is read fresh
  // by every command that shows it).
  unsigned needs = 0;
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

SystemInfoService::SystemInfoService(std::unique_ptr<MachineProvider> machine, SnapshotStart start)
    : snapshot_(std::move(machine), start) {}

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
      snapshot_.ensure(c.needs);
      return c.run(snapshot_, args);
    }
  }
  return CommandAnswer::failure("command " + quoted_input(command) + " not found");
}

}  // namespace orbel
