// The test builds' fault at the bottom of the machine's readers.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace orbel {

// Every read of a file whose path matches `pattern` (fnmatch, against the
// whole path) first sleeps `hold`, inside whatever lock or lane the read runs
// in, as a read that blocks in the kernel would. An empty pattern disarms
// it. Only test builds arm it (ORBEL_E2E_STALL_READ, tests).
void stall_machine_reads(std::string pattern, std::chrono::milliseconds hold);

// How many reads have begun their stall since the process started, and how
// many are in it now: a test waits for these instead of for the clock.
std::size_t machine_reads_stalled();
std::size_t machine_reads_stalling();

}  // namespace orbel
