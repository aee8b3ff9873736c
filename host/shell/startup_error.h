// The one line a failed start leaves on stderr, and its exit status.
#pragma once

#include <string>
#include <string_view>

namespace orbel {

inline constexpr int kStartupFailureStatus = 101;

inline std::string startup_failure_line(std::string_view reason) {
  return "Tessavik Orbel: the GTK/WebKit web-view shell could not start: " + std::string(reason);
}

}  // namespace orbel
