// The fixture machines under tests/fixtures: each a small tree of /proc, /sys
// and /etc files as the readers find them on that kind of machine.
#pragma once

#include <filesystem>
#include <string>

namespace orbel::testing {

inline std::filesystem::path fixture(const std::string& machine) {
  return std::filesystem::path(ORBEL_FIXTURES) / machine;
}

}  // namespace orbel::testing
