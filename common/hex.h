// Hexadecimal digits as the machine's files and request URIs write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The four hex digits that open `text`, as a 16-bit id: pci.ids writes its
// vendor and device ids so ("8086  Intel Corporation").
constexpr std::optional<std::uint16_t> parse_hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  const auto value = parse_hex(text.substr(0, 4), 4);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// A 16-bit id as pci.ids and lspci write it: four lower-case hex digits.
inline std::string hex4(std::uint16_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4)) text[i] = kDigits[value & 0xf];
  return text;
}

}  // namespace orbel
