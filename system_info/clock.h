// The one clock of the machine's figures: a monotonic time for rates and
// deadlines, and the wall clock's time that the page shows. Injected, so
// tests move it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orbel {

struct ClockTime {
  std::chrono::nanoseconds monotonic{0};  // steady_clock's
  std::uint64_t unix_ms = 0;
};
using Clock = std::function<ClockTime()>;

inline ClockTime system_clock_time() {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::steady_clock::now().time_since_epoch(),
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count())};
}

}  // namespace orbel
