/*
 * Formats a six-byte hardware address one half-byte at a time.
 */
#include "entries.h"

namespace orbel {

std::string mac_address_text(const std::array<std::uint8_t, 6>& mac) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(17);
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i != 0) text += ':';
    // High half first: 0x0a gives '0' then 'a'.
    text += kHex[mac[i] >> 4];
    text += kHex[mac[i] & 0x0f];
  }
  return text;
}

}  // namespace orbel
