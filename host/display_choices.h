// How the program draws on this display: whether it animates, and which GTK
// renderer paints its window. Decided from the environment and from whether
// the display's renderer is a software rasteriser; pure, so the rules are
// tested without a display.
#pragma once

#include <optional>
#include <string>

namespace orbel {

// The variable that overrides the animation choice: "on" or "off".
inline constexpr const char* kAnimationsVariable = "ORBEL_ANIMATIONS";

struct AnimationChoice {
  // The value to give GTK's "gtk-enable-animations"; nothing: leave the
  // desktop's own setting in force, including its later changes.
  std::optional<bool> forced;
  // ORBEL_ANIMATIONS held something other than "on" or "off" (ignored).
  bool unknown_override = false;
};

// ORBEL_ANIMATIONS wins; else a software renderer turns animations off (each
// frame of a gauge's move costs ~14 ms of CPU there); else the desktop decides.
AnimationChoice choose_animations(const char* orbel_animations, bool software_renderer);

// The GSK renderer to ask for, or nothing for GTK's own choice. A GSK_RENDERER
// the user set always wins. On a software renderer with animations off the
// cairo renderer paints the still window for the same CPU as GL in about
// 75 MB less PSS under llvmpipe (the GL driver itself, swrast_dri.so and
// libLLVM, about 17 MB PSS, stays loaded either way: GTK loads it when it
// opens the display, and the renderer query uses it); with animations on, GL
// paints their frames for less CPU.
std::optional<std::string> choose_gsk_renderer(const char* gsk_renderer, bool software_renderer,
                                               const AnimationChoice& animations);

}  // namespace orbel
