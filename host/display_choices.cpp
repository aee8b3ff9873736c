/*
 * Two decisions made in order: the animation choice comes first, because the renderer choice reads
 * its result.
 */
#include "display_choices.h"

#include <string_view>

#include "ascii.h"

namespace orbel {

AnimationChoice choose_animations(const char* orbel_animations, bool software_renderer) {
  AnimationChoice choice;
  const std::string_view given = orbel_animations ? orbel_animations : "";
  if (equals_ignoring_ascii_case(given, "on")) {
    choice.forced = true;
    return choice;
  }
  if (equals_ignoring_ascii_case(given, "off")) {
    choice.forced = false;
    return choice;
  }
  // Unset and empty both count as not given; "yes" is flagged, yet the renderer rule below still
  // applies.
  choice.unknown_override = !given.empty();
  if (software_renderer) choice.forced = false;
  return choice;
}

std::optional<std::string> choose_gsk_renderer(const char* gsk_renderer, bool software_renderer,
                                               const AnimationChoice& animations) {
  if (gsk_renderer && *gsk_renderer) return std::nullopt;
  // An empty `forced` also differs from false, so only a definite "off" reaches cairo.
  if (!software_renderer || animations.forced != false) return std::nullopt;
  return "cairo";
}

}  // namespace orbel
