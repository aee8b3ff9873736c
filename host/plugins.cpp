#include "plugins.h"

namespace orbel {

PluginRegistry make_plugin_registry(const MachineRoots&) {
  PluginRegistry registry;
  return registry;
}

}  // namespace orbel
