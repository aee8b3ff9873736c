// Waiting for a condition rather than for the clock: these machines are small
// and shared, so a test polls for what it needs with a deadline far past what a
// busy two-processor machine takes, and fails only when it never comes.
#pragma once

#include <chrono>
#include <thread>

namespace orbel::testing {

// True as soon as `done()` holds; false when it still does not after `within`.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orbel::testing
