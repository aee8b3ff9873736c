// The renderer the display GTK opened draws with, asked of GDK's own GL.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace orbel {

// GL_RENDERER of a throw-away GL context made by GDK on `display` (e.g.
// "llvmpipe (LLVM 15.0.6, 256 bits)"): GDK's own connection and the driver
// GTK draws with, so no second display connection and no extra driver load.
// Main thread, after the display is open. Nothing when GDK has no GL here.
std::optional<std::string> display_gl_renderer(GdkDisplay* display);

// Settles the machine's renderer for the run (machine_gpu_renderer, behind
// "get_gpu_renderer" and the software-rendering decisions) from `display`,
// falling back to the machine's own query. Call before the first of those.
void settle_renderer_from_display(GdkDisplay* display);

}  // namespace orbel
