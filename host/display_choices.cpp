#include "display_choices.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orbel {

namespace {

bool same_word(std::string_view text, std::string_view word) {
  return std::ranges::equal(text, word, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

AnimationChoice choose_animations(const char* orbel_animations, bool software_renderer) {
  AnimationChoice choice;
  const std::string_view given = orbel_animations ? orbel_animations : "";
  if (same_word(given, "on")) {
    choice.forced = true;
    return choice;
  }
  if (same_word(given, "off")) {
    choice.forced = false;
    return choice;
  }
  choice.unknown_override = !given.empty();
  if (software_renderer) choice.forced = false;
  return choice;
}

std::optional<std::string> choose_gsk_renderer(const char* gsk_renderer, bool software_renderer,
                                               const AnimationChoice& animations) {
  if (gsk_renderer && *gsk_renderer) return std::nullopt;
  if (!software_renderer || animations.forced != false) return std::nullopt;
  return "cairo";
}

}  // namespace orbel
