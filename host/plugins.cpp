#include "plugins.h"

#include <memory>

#include "local_machine.h"
#include "system_info_service.h"

namespace orbel {

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start) {
  PluginRegistry registry;
  // With a full start the service's snapshot is taken here, before the page
  // can send anything.
  registry.add("system-info", std::make_shared<SystemInfoService>(make_machine_provider(roots), start));
  return registry;
}

}  // namespace orbel
