// The one rule for text that should be UTF-8 and may not be (paths, labels
// and names from the machine, request URIs): every maximal invalid subpart
// becomes one U+FFFD, as browsers and the web view decode it, so a sequence
// cut short costs one character, not one per byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbel {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct Utf8Step {
  std::size_t length;  // bytes taken, at least 1
  bool valid;          // a whole, well-formed character; else one maximal invalid subpart
};

// The character, or the invalid subpart, starting at s[i] (i < s.size()).
Utf8Step utf8_step(std::string_view s, std::size_t i);

// `bytes` with every maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// How many characters of the page's own input an error text quotes.
inline constexpr std::size_t kQuotedInputCharacters = 200;

// `text` as an error quotes it: whole up to `characters` characters, else
// its first `characters` characters (never half of one; an invalid subpart
// counts as one) and "…", so a huge input costs a short answer.
std::string quoted_input(std::string_view text, std::size_t characters = kQuotedInputCharacters);

}  // namespace orbel
