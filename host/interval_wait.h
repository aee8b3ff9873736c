// Waiting between answers of orbel-info's repeating modes: on the monotonic
// clock, with SIGINT and SIGTERM blocked and taken only while waiting, so a
// stop never comes in the middle of an answer or a write.
#pragma once

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace orbel {

inline timespec timespec_of(double seconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  return t;
}

inline double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits until the monotonic time `deadline`; false when SIGINT or SIGTERM
// came first (or had come while answering).
inline bool wait_until(double deadline, const sigset_t& stops) {
  for (;;) {
    const double left = deadline - monotonic_seconds();
    const timespec wait = timespec_of(left > 0 ? left : 0);
    const int got = sigtimedwait(&stops, nullptr, &wait);
    if (got == SIGINT || got == SIGTERM) return false;
    if (got < 0 && errno == EAGAIN) return true;  // the time came
    // EINTR (another signal): wait on.
  }
}

}  // namespace orbel
