/*
 * Checks unit names by length, characters and type suffix, and turns any name, valid or not, into
 * short text fit to show. The functions keep no state and don't depend on each other.
 */
#include "unit_name.h"

#include <array>
#include <cstdio>

namespace orbel::services {

namespace {

constexpr std::array<std::string_view, 11> kTypes = {"service", "socket", "target", "device", "mount",    "automount",
                                                     "swap",    "timer",  "path",   "slice",  "scope"};

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '.' || c == '\\' || c == '@' || c == '-';
}

}  // namespace

// The text after the last dot: "a.b.service" gives "service", no dot gives an empty view. The view
// points into `name`.
std::string_view unit_type(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool is_valid_unit_name(std::string_view name) {
  if (name.empty() || name.size() > kUnitNameMostBytes) return false;
  if (name.front() == '-' || name.front() == '.') return false;
  for (const char c : name) {
    if (!allowed(c)) return false;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view type = name.substr(dot + 1);
  bool known = false;
  // The match is exact, so "x.Service" and "x." are refused.
  for (const std::string_view t : kTypes) known = known || t == type;
  if (!known) return false;
  // A template instance needs its template's name before "@".
  return name.front() != '@';
}

std::string shown_unit_name(std::string_view name) {
  constexpr std::size_t kMostChars = 80;
  // Counted in bytes before escaping: 81 bytes become 79 and "…", and each escaped byte then takes
  // four characters.
  const bool cut = name.size() > kMostChars;
  if (cut) name = name.substr(0, kMostChars - 1);
  std::string out;
  for (const char c : name) {
    // Where char is signed, a byte such as 0xc3 would print as ffffffc3 without this cast and be
    // cut to fit `hex`.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  if (cut) out += "…";
  return out;
}

}  // namespace orbel::services
