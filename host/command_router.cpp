#include "command_router.h"

#include <cmath>
#include <future>

#include "board_name.h"
#include "cpu_temperature.h"
#include "gpu_renderer.h"
#include "json_writer.h"
#include "local_machine.h"
#include "utf8.h"

namespace orbel {

namespace {

CommandAnswer temperature_answer(const TemperatureResult& result) {
  if (const auto* text = std::get_if<std::string>(&result)) {
    return CommandAnswer::failure(*text);
  }
  // Non-finite readings become null (json_number writes them so).
  return CommandAnswer::success(json_number(std::get<float>(result)));
}

// A text, or null when the machine does not know it.
CommandAnswer text_answer(const std::optional<std::string>& text) {
  return text ? CommandAnswer::success(json_string(*text)) : CommandAnswer::success_null();
}
}  // namespace

CommandRouter::CommandRouter(MachineRoots roots)
    : CommandRouter(roots, default_nvml_library(roots)) {}

namespace {
std::shared_ptr<Collector> devices_collector(const MachineRoots& roots, std::optional<std::string> nvml_library) {
  CollectorSources sources;
  sources.devices = roots;
  sources.nvml_library = std::move(nvml_library);
  return std::make_shared<Collector>(std::move(sources));
}

// From the frame's reading of the devices; one that did not come back in
// time for any frame yet is said so.
CommandAnswer device_answer(const std::optional<CommandAnswer>& answer, const char* what) {
  if (answer) return *answer;
  return CommandAnswer::failure(std::string(what) + ": the machine did not answer in time; ask again later");
}
}  // namespace

CommandRouter::CommandRouter(MachineRoots roots, std::optional<std::string> nvml_library)
    : roots_(roots), collector_(devices_collector(roots, std::move(nvml_library))) {}

CommandRouter::CommandRouter(MachineRoots roots, std::shared_ptr<Collector> collector)
    : roots_(std::move(roots)), collector_(std::move(collector)) {}

struct CommandRouter::OwnCommand {
  std::string_view name;
  CommandAnswer (*run)(const CommandRouter&, const HostCommand&) = nullptr;
  // Instead: from a frame with these parts.
  unsigned needs = 0;
  CommandAnswer (*from_frame)(const Frame&) = nullptr;
};

// One row per command: adding a command is adding its row.
std::span<const CommandRouter::OwnCommand> CommandRouter::own_commands() {
  static constexpr OwnCommand kRows[] = {
      {"get_cpu_temperature", nullptr, 0, [](const Frame& f) { return temperature_answer(f.temperature); }},
      {"get_gpu_renderer",
       [](const CommandRouter& r, const HostCommand&) {
         // The live machine's adapter is found once per run; a fixture tree is read every time.
         return text_answer(r.roots_.is_live() ? machine_gpu_renderer() : read_gpu_renderer(r.roots_));
       }},
      {"get_board_name", [](const CommandRouter& r, const HostCommand&) { return text_answer(read_board_name(r.roots_)); }},
      {"gpu_info", nullptr, kNeedAdapters, [](const Frame& f) { return device_answer(f.gpu_info, "gpu_info"); }},
      {"cpu_readings", nullptr, kNeedCpuReadings,
       [](const Frame& f) { return device_answer(f.cpu_readings, "cpu_readings"); }},
  };
  return kRows;
}

bool CommandRouter::is_own_command(std::string_view name) {
  for (const OwnCommand& c : own_commands()) {
    if (c.name == name) return true;
  }
  return false;
}

std::vector<std::string_view> CommandRouter::command_names() {
  std::vector<std::string_view> names;
  for (const OwnCommand& c : own_commands()) names.push_back(c.name);
  return names;
}

void CommandRouter::answer(const HostCommand& command, Responder respond) const {
  for (const OwnCommand& c : own_commands()) {
    if (c.name != command.cmd) continue;
    if (c.run != nullptr) {
      respond(c.run(*this, command));
      return;
    }
    const auto from_frame = c.from_frame;
    auto reply = [from_frame, respond = std::move(respond)](const Collector::FramePtr& f) { respond(from_frame(*f)); };
    // The panels' readings are asked once a second, with the plug-in's figures.
    if (c.needs != 0) {
      collector_->each_second(std::string(c.name), c.needs, std::move(reply));
    } else {
      collector_->when(0, 0, std::chrono::milliseconds(1200), std::move(reply));
    }
    return;
  }
  respond(CommandAnswer::failure("command " + quoted_input(command.cmd) + " not found"));
}

CommandAnswer CommandRouter::answer(const HostCommand& command) const {
  auto done = std::make_shared<std::promise<CommandAnswer>>();
  auto got = done->get_future();
  answer(command, [done](CommandAnswer a) { done->set_value(std::move(a)); });
  return got.get();
}

}  // namespace orbel
