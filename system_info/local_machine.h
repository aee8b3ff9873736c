// The machine this program reads: /proc, /sys, /etc and /dev under the given
// roots. The readers behind it stay private to system_info.
#pragma once

#include <memory>

#include "machine_provider.h"
#include "machine_roots.h"

namespace orbel {

std::unique_ptr<MachineProvider> make_machine_provider(MachineRoots roots);

}  // namespace orbel
