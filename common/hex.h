// Hexadecimal digits as the machine's files and request URIs write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbel {

// 0–15 for a hex digit of either case, -1 for anything else.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing but hex digits, at least one and at most `max_digits` (so the value fits).
constexpr std::optional<std::uint64_t> parse_hex(std::string_view digits, std::size_t max_digits = 16) {
  if (digits.empty() || digits.size() > max_digits || max_digits > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
  }
  return value;
}

}  // namespace orbel
