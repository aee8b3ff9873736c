#include "command_router.h"

#include <cmath>

#include "cpu_temperature.h"
#include "json_writer.h"

namespace orbel {

namespace {
constexpr std::string_view kGetCpuTemperature = "get_cpu_temperature";

CommandAnswer temperature_answer(const TemperatureResult& result) {
  if (const auto* text = std::get_if<std::string>(&result)) {
    return CommandAnswer::failure(*text);
  }
  // Non-finite readings become null (json_number writes them so).
  return CommandAnswer::success(json_number(std::get<float>(result)));
}
}  // namespace

bool CommandRouter::is_own_command(std::string_view name) { return name == kGetCpuTemperature; }

CommandAnswer CommandRouter::answer(const HostCommand& command) const {
  if (command.cmd == kGetCpuTemperature) {
    return temperature_answer(read_cpu_temperature(roots_));
  }
  return CommandAnswer::failure("command " + command.cmd + " not found");
}

}  // namespace orbel
