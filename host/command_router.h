// The program's own command table.
#pragma once

#include <memory>

#include "command.h"
#include "host_command.h"
#include "cpu_temperature.h"
#include "machine_roots.h"

namespace orbel {

class CommandRouter {
 public:
  explicit CommandRouter(MachineRoots roots = {})
      : roots_(std::move(roots)), temperature_(std::make_shared<CpuTemperatureReader>(roots_)) {}

  // Names are compared byte for byte; anything unknown is answered
  // "command <name> not found".
  CommandAnswer answer(const HostCommand& command) const;

  // Whether `name` is one of the program's own commands.
  static bool is_own_command(std::string_view name);

 private:
  MachineRoots roots_;
  // The page asks every few seconds; the reader keeps the sensors it found.
  std::shared_ptr<CpuTemperatureReader> temperature_;
};

}  // namespace orbel
