#include "plugins.h"

#include <memory>

#include "linux_machine.h"
#include "system_info_service.h"

namespace orbel {

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start) {
  PluginRegistry registry;
  // With a full start the service's snapshot is taken here, before the page
  // can send anything.
  registry.add("system-info", std::make_shared<SystemInfoService>(std::make_unique<LinuxMachine>(roots), start));
  return registry;
}

}  // namespace orbel
