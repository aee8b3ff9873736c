// What a reader of a machine tree did, and the clock it read the time on:
// the files it opened in a folder, and a clock the test moves.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "clock.h"

namespace orbel::testing {

// A clock the test moves.
struct MovedClock {
  std::shared_ptr<ClockTime> now =
      std::make_shared<ClockTime>(ClockTime{std::chrono::seconds(10), 1765000000000});
  Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds by) const {
    now->monotonic += by;
    now->unix_ms += static_cast<std::uint64_t>(by.count());
  }
};

// Names opened (or read) in `folder` while `run` ran ("" for the folder itself).
inline std::multiset<std::string> opened_in(const std::filesystem::path& folder, const std::function<void()>& run,
                                            std::uint32_t events_of = IN_OPEN | IN_ACCESS) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), events_of), 0);
  run();
  std::multiset<std::string> names;
  alignas(inotify_event) char events[1 << 16];
  ssize_t n = 0;
  while ((n = ::read(watch, events, sizeof events)) > 0) {
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      names.insert(e->len > 0 ? std::string(e->name) : std::string());
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  return names;
}

}  // namespace orbel::testing
