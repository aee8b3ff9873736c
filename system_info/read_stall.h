// The test builds' fault at the bottom of the machine's readers.
#pragma once

#include <chrono>
#include <string>

namespace orbel {

// Every read of a file whose path matches `pattern` (fnmatch, against the
// whole path) first sleeps `hold`, inside whatever lock or lane the read runs
// in, as a read that blocks in the kernel would. An empty pattern disarms
// it. Only test builds arm it (ORBEL_E2E_STALL_READ, tests).
void stall_machine_reads(std::string pattern, std::chrono::milliseconds hold);

}  // namespace orbel
