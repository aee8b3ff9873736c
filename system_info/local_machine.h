// The machine this program reads: /proc, /sys, /etc and /dev under the given
// roots. The readers behind it stay private to system_info.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "machine_provider.h"
#include "machine_roots.h"

namespace orbel {

// NVIDIA's management library as every reader of `roots` loads it: the
// driver's own on the live machine, none on a tree.
std::optional<std::string> default_nvml_library(const MachineRoots& roots);

// NVIDIA's management library, for the processes' GPU figures, is the
// default one above.
std::unique_ptr<MachineProvider> make_machine_provider(MachineRoots roots);
// `nvml_library`: the library to ask instead (a test's stand-in), or none.
// `clock`: the one the figures are taken on (a test's, which it moves).
std::unique_ptr<MachineProvider> make_machine_provider(MachineRoots roots, std::optional<std::string> nvml_library,
                                                       Clock clock = system_clock_time);

}  // namespace orbel
