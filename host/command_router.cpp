#include "command_router.h"

#include <cmath>

#include "cpu_temperature.h"
#include "gpu_renderer.h"
#include "json_writer.h"

namespace orbel {

namespace {
constexpr std::string_view kGetCpuTemperature = "get_cpu_temperature";
constexpr std::string_view kGetGpuRenderer = "get_gpu_renderer";

CommandAnswer temperature_answer(const TemperatureResult& result) {
  if (const auto* text = std::get_if<std::string>(&result)) {
    return CommandAnswer::failure(*text);
  }
  // Non-finite readings become null (json_number writes them so).
  return CommandAnswer::success(json_number(std::get<float>(result)));
}

// The renderer string, or null when the machine shows no display adapter.
CommandAnswer renderer_answer(const std::optional<std::string>& renderer) {
  return renderer ? CommandAnswer::success(json_string(*renderer)) : CommandAnswer::success_null();
}
}  // namespace

bool CommandRouter::is_own_command(std::string_view name) {
  return name == kGetCpuTemperature || name == kGetGpuRenderer;
}

CommandAnswer CommandRouter::answer(const HostCommand& command) const {
  if (command.cmd == kGetCpuTemperature) {
    return temperature_answer(read_cpu_temperature(roots_));
  }
  if (command.cmd == kGetGpuRenderer) {
    // The live machine's adapter is found once per run; a fixture tree is read every time.
    return renderer_answer(is_live_machine(roots_) ? machine_gpu_renderer() : read_gpu_renderer(roots_));
  }
  return CommandAnswer::failure("command " + command.cmd + " not found");
}

}  // namespace orbel
