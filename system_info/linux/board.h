// The DMI identity texts as the firmware left them in sys/class/dmi/id.
#pragma once

#include "board_name.h"
#include "machine_roots.h"

namespace orbel {

DmiIdentity read_dmi_identity(const MachineRoots& roots);

}  // namespace orbel
