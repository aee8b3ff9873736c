// The plug-ins every host starts with; one place so the program and
// orbel-info answer exactly alike.
#pragma once

#include "machine_roots.h"
#include "plugin_registry.h"
#include "system_snapshot.h"

namespace orbel {

// `start`: the program reads the whole machine at once; a one-command tool
// only what its command needs.
PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start = SnapshotStart::Full);

}  // namespace orbel
