// The program's own commands: the ones the page calls by bare name
// ("get_cpu_temperature"), as opposed to a plug-in's ("plugin:system-info|...").
// Each is one row of the table in command_router.cpp; the router, orbel-info
// and the tests all take their lists from it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "host_command.h"
#include "cpu_temperature.h"
#include "machine_roots.h"

namespace orbel {

class CommandRouter {
 public:
  // NVIDIA's management library is the driver's own on the live machine and
  // none on a fixture tree.
  explicit CommandRouter(MachineRoots roots = {});
  // `nvml_library`: the library "gpu_info" asks for the proprietary NVIDIA
  // driver's figures (a test's stand-in), or none.
  CommandRouter(MachineRoots roots, std::optional<std::string> nvml_library);

  // Names are compared byte for byte; anything unknown is answered
  // "command <name> not found".
  CommandAnswer answer(const HostCommand& command) const;

  // Whether `name` is one of the program's own commands.
  static bool is_own_command(std::string_view name);

  // Every own command's name, in the table's order.
  static std::vector<std::string_view> command_names();

 private:
  struct OwnCommand;
  static std::span<const OwnCommand> own_commands();

  MachineRoots roots_;
  // Shared by copies: the GPU load is measured between answers.
  std::shared_ptr<class GpuInfoSource> gpu_;
  // The processor fan's chip is found once.
  std::shared_ptr<class CpuReadingsSource> cpu_;
  // The page asks every few seconds; the reader keeps the sensors it found.
  std::shared_ptr<CpuTemperatureReader> temperature_;
};

}  // namespace orbel
