// The OpenGL renderer string of the display's GPU, asked of the GPU itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orbel {

// A driver that has not answered by then is left behind, and never asked again.
inline constexpr std::chrono::milliseconds kEglQueryTimeout{3000};

// Opens a throw-away EGL context on the default display (else Mesa's
// surfaceless platform), reads GL_RENDERER and tears everything down again.
// Runs on a thread of its own, so the caller's current GL context is untouched
// and a hung driver cannot hold the caller. Nothing when there is no EGL, no
// display or no usable driver.
std::optional<std::string> query_egl_renderer(std::chrono::milliseconds timeout = kEglQueryTimeout);

}  // namespace orbel
