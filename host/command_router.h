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
#include "collector.h"
#include "machine_roots.h"

namespace orbel {

class CommandRouter {
 public:
  // NVIDIA's management library is the driver's own on the live machine and
  // none on a fixture tree.
  // These read a frame of their own per ask (a collector without a thread
  // over `roots` as devices).
  explicit CommandRouter(MachineRoots roots = {});
  // `nvml_library`: the library "gpu_info" asks for the proprietary NVIDIA
  // driver's figures (a test's stand-in), or none.
  CommandRouter(MachineRoots roots, std::optional<std::string> nvml_library);
  // The program's: "gpu_info", "cpu_readings" and the temperature from the
  // collector's frames, whose devices are `roots`.
  CommandRouter(MachineRoots roots, std::shared_ptr<Collector> collector);

  // Names are compared byte for byte; anything unknown is answered
  // "command <name> not found". The answer may come later, from the
  // collector's thread.
  void answer(const HostCommand& command, Responder respond) const;
  // The same, waited for (tests and tools whose collector has no thread).
  CommandAnswer answer(const HostCommand& command) const;

  // Whether `name` is one of the program's own commands.
  static bool is_own_command(std::string_view name);

  // Every own command's name, in the table's order.
  static std::vector<std::string_view> command_names();

 private:
  struct OwnCommand;
  static std::span<const OwnCommand> own_commands();

  MachineRoots roots_;
  // Shared by copies; it keeps what the readings need from one second to the next.
  std::shared_ptr<Collector> collector_;
};

}  // namespace orbel
