// Ending a process the person saw, or changing its priority, and only that
// one: it is opened as a pidfd, its start time is checked after the opening
// (a pid reused since shows another start), and the signal goes through that
// handle. The program's own rights are used; it never asks for more.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process_refusal.h"

namespace orbel {

// Signals `pid` with SIGTERM, or SIGKILL when `force`, if its start time
// (stat's field 22, clock ticks after boot) is `start_ticks`. Refuses pid 0
// and 1, kernel threads, and `self` and every process descended from it.
// Nothing on success, else why not. `proc` must be this
// machine's /proc: the pids are this machine's.
std::optional<ProcessRefusal> end_process(const std::filesystem::path& proc, std::uint32_t pid, std::uint64_t start_ticks,
                                       bool force, pid_t self);

// Sets the nice value (-20..19) of every thread of `pid` if its start time is
// `start_ticks`, by the same rules. Threads that start while it is set are
// set too (the threads are listed again once); one that ends meanwhile is no
// error. Nothing on success; `raise_not_permitted` for a nice below the
// process's own without the right to it, `not_permitted` for another
// user's process.
std::optional<ProcessRefusal> set_priority(const std::filesystem::path& proc, std::uint32_t pid,
                                           std::uint64_t start_ticks, int nice, pid_t self);

}  // namespace orbel
