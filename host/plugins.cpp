#include "plugins.h"

#include <memory>

#include "history.h"
#include "local_machine.h"
#include "system_info_service.h"

namespace orbel {

namespace {

PluginRegistry registry_of(std::unique_ptr<MachineProvider> machine, SnapshotStart start, HistorySources history) {
  PluginRegistry registry;
  // With a full start the service's snapshot is taken here, before the page
  // can send anything, and the history's thread starts sampling.
  registry.add("system-info", std::make_shared<SystemInfoService>(std::move(machine), start,
                                                                  std::make_shared<HistorySampler>(std::move(history))));
  return registry;
}

}  // namespace

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start) {
  return registry_of(make_machine_provider(roots), start, {roots, roots, default_nvml_library(roots)});
}

PluginRegistry make_plugin_registry(const MachineRoots& roots, const MachineRoots& devices) {
  return registry_of(make_machine_provider(roots), SnapshotStart::Full, {roots, devices, default_nvml_library(devices)});
}

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start,
                                    std::optional<std::string> nvml_library) {
  return registry_of(make_machine_provider(roots, nvml_library), start, {roots, roots, nvml_library});
}

}  // namespace orbel
