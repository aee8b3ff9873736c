#include "command_router.h"

#include <cmath>

#include "board_name.h"
#include "cpu_temperature.h"
#include "gpu_info.h"
#include "gpu_renderer.h"
#include "json_writer.h"

namespace orbel {

namespace {
constexpr std::string_view kGetCpuTemperature = "get_cpu_temperature";
constexpr std::string_view kGetGpuRenderer = "get_gpu_renderer";
constexpr std::string_view kGetBoardName = "get_board_name";
constexpr std::string_view kGpuInfo = "gpu_info";
constexpr std::string_view kCpuReadings = "cpu_readings";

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
    : CommandRouter(roots, roots.is_live() ? std::optional<std::string>("libnvidia-ml.so.1") : std::nullopt) {}

CommandRouter::CommandRouter(MachineRoots roots, std::optional<std::string> nvml_library)
    : roots_(std::move(roots)),
      gpu_(std::make_shared<GpuInfoSource>(roots_, std::move(nvml_library))),
      cpu_(std::make_shared<CpuReadingsSource>(roots_)),
      temperature_(std::make_shared<CpuTemperatureReader>(roots_)) {}

bool CommandRouter::is_own_command(std::string_view name) {
  return name == kGetCpuTemperature || name == kGetGpuRenderer || name == kGetBoardName || name == kGpuInfo ||
         name == kCpuReadings;
}

CommandAnswer CommandRouter::answer(const HostCommand& command) const {
  if (command.cmd == kGetCpuTemperature) {
    return temperature_answer(temperature_->read());
  }
  if (command.cmd == kGetGpuRenderer) {
    // The live machine's adapter is found once per run; a fixture tree is read every time.
    return text_answer(roots_.is_live() ? machine_gpu_renderer() : read_gpu_renderer(roots_));
  }
  if (command.cmd == kGetBoardName) {
    return text_answer(read_board_name(roots_));
  }
  if (command.cmd == kGpuInfo) {
    return gpu_->answer();
  }
  if (command.cmd == kCpuReadings) {
    return cpu_->answer();
  }
  return CommandAnswer::failure("command " + command.cmd + " not found");
}

}  // namespace orbel
