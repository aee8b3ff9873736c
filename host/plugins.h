// The plug-ins every host starts with; one place so the program and
// orbel-info answer exactly alike.
#pragma once

#include <optional>
#include <string>

#include "machine_roots.h"
#include "plugin_registry.h"
#include "system_snapshot.h"

namespace orbel {

// `start`: the program reads the whole machine at once; a one-command tool
// only what its command needs.
PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start = SnapshotStart::Full);
// The program: `devices` is where the history's adapter and temperature
// figures come from (a fixture tree in end-to-end tests, else `roots`).
PluginRegistry make_plugin_registry(const MachineRoots& roots, const MachineRoots& devices);
// `nvml_library`: the library the processes' and the history's NVIDIA
// figures come from (a test's stand-in), or none.
PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start,
                                    std::optional<std::string> nvml_library);

}  // namespace orbel
