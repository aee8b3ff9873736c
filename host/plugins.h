// The plug-ins every host starts with; one place so the program and
// orbel-info answer exactly alike.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "collector.h"
#include "machine_roots.h"
#include "plugin_registry.h"
#include "system_info_service.h"

namespace orbel {

// The one reader of the machine: `roots` for memory, processors, processes,
// network and disks; `devices` for the adapters, the processor's temperature
// and fan (a fixture tree in end-to-end tests, else `roots`). With
// SnapshotStart::Full its thread starts here; OnDemand reads a frame per ask.
// `nvml_library`: the library NVIDIA's figures come from (a test's
// stand-in), or none.
std::shared_ptr<Collector> make_collector(const MachineRoots& roots, const MachineRoots& devices, SnapshotStart start,
                                          std::optional<std::string> nvml_library);
std::shared_ptr<Collector> make_collector(const MachineRoots& roots, const MachineRoots& devices,
                                          SnapshotStart start = SnapshotStart::Full);

// "system-info" answering from `collector`, and "services" reading units'
// cgroups and main processes under `services_roots`.
PluginRegistry make_plugin_registry(std::shared_ptr<Collector> collector, const MachineRoots& services_roots = {});
// A collector of its own over `roots`.
PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start = SnapshotStart::Full);
PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start,
                                    std::optional<std::string> nvml_library);

}  // namespace orbel
