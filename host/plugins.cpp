#include "plugins.h"

#include <memory>

#include "linux_machine.h"
#include "system_info_service.h"

namespace orbel {

PluginRegistry make_plugin_registry(const MachineRoots& roots) {
  PluginRegistry registry;
  // The service's snapshot is taken here, before the page can send anything.
  registry.add("system-info", std::make_shared<SystemInfoService>(std::make_unique<LinuxMachine>(roots)));
  return registry;
}

}  // namespace orbel
