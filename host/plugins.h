// The plug-ins every host starts with; one place so the program and
// orbel-info answer exactly alike.
#pragma once

#include "machine_roots.h"
#include "plugin_registry.h"

namespace orbel {

PluginRegistry make_plugin_registry(const MachineRoots& roots);

}  // namespace orbel
