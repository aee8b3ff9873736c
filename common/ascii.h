// ASCII letter case, for the machine's and the user's plain-ASCII texts (chip
// names, firmware fields, uevent keys, renderer strings, settings): bytes
// outside A–Z are left alone.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orbel {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace orbel
