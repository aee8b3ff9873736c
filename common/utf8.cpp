#include "utf8.h"

namespace orbel {

Utf8Step utf8_step(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  // Take continuation bytes while they fit; a sequence cut short is one
  // subpart, and the byte that broke it starts afresh.
  std::size_t taken = 1;
  while (taken <= need && i + taken < s.size()) {
    const unsigned char c = byte(i + taken);
    const bool fits = taken == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!fits) break;
    ++taken;
  }
  return {taken, taken == need + 1};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += kReplacementCharacter;
    }
    i += step.length;
  }
  return out;
}

std::string quoted_input(std::string_view text, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t taken = 0; i < text.size() && taken < characters; ++taken) i += utf8_step(text, i).length;
  if (i >= text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out += "\xE2\x80\xA6";  // …
  return out;
}

}  // namespace orbel
