#include "command_router.h"

#include <cmath>

#include "board_name.h"
#include "cpu_temperature.h"
#include "gpu_info.h"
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

CommandRouter::CommandRouter(MachineRoots roots, std::optional<std::string> nvml_library)
    : roots_(std::move(roots)),
      gpu_(std::make_shared<GpuInfoSource>(roots_, std::move(nvml_library))),
      cpu_(std::make_shared<CpuReadingsSource>(roots_)),
      temperature_(std::make_shared<CpuTemperatureReader>(roots_)) {}

struct CommandRouter::OwnCommand {
  std::string_view name;
  CommandAnswer (*run)(const CommandRouter&, const HostCommand&);
};

// One row per command: adding a command is adding its row.
std::span<const CommandRouter::OwnCommand> CommandRouter::own_commands() {
  static constexpr OwnCommand kRows[] = {
      {"get_cpu_temperature",
       [](const CommandRouter& r, const HostCommand&) { return temperature_answer(r.temperature_->read()); }},
      {"get_gpu_renderer",
       [](const CommandRouter& r, const HostCommand&) {
         // The live machine's adapter is found once per run; a fixture tree is read every time.
         return text_answer(r.roots_.is_live() ? machine_gpu_renderer() : read_gpu_renderer(r.roots_));
       }},
      {"get_board_name", [](const CommandRouter& r, const HostCommand&) { return text_answer(read_board_name(r.roots_)); }},
      {"gpu_info", [](const CommandRouter& r, const HostCommand&) { return r.gpu_->answer(); }},
      {"cpu_readings", [](const CommandRouter& r, const HostCommand&) { return r.cpu_->answer(); }},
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

CommandAnswer CommandRouter::answer(const HostCommand& command) const {
  for (const OwnCommand& c : own_commands()) {
    if (c.name == command.cmd) return c.run(*this, command);
  }
  return CommandAnswer::failure("command " + quoted_input(command.cmd) + " not found");
}

}  // namespace orbel
