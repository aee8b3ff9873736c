#include "plugins.h"

#include <memory>

#include "local_machine.h"
#include "system_info_service.h"

namespace orbel {

namespace {

PluginRegistry registry_of(std::unique_ptr<MachineProvider> machine, SnapshotStart start) {
  PluginRegistry registry;
  // With a full start the service's snapshot is taken here, before the page
  // can send anything.
  registry.add("system-info", std::make_shared<SystemInfoService>(std::move(machine), start));
  return registry;
}

}  // namespace

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start) {
  return registry_of(make_machine_provider(roots), start);
}

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start,
                                    std::optional<std::string> nvml_library) {
  return registry_of(make_machine_provider(roots, std::move(nvml_library)), start);
}

}  // namespace orbel
