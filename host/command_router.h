// The program's own command table.
#pragma once

#include "command.h"
#include "machine_roots.h"

namespace orbel {

class CommandRouter {
 public:
  explicit CommandRouter(MachineRoots roots = {}) : roots_(std::move(roots)) {}

  // Names are compared byte for byte; anything unknown is answered
  // "command <name> not found".
  CommandAnswer answer(const HostCommand& command) const;

  // Whether `name` is one of the program's own commands.
  static bool is_own_command(std::string_view name);

 private:
  MachineRoots roots_;
};

}  // namespace orbel
