/*
 * Asks GDK's own GL for the name of the renderer behind a display and hands it on as the machine's
 * renderer. display_gl_renderer prepares GL, makes a context, reads GL_RENDERER with it current
 * and drops it again. A failure at one of these steps gives nothing, which
 * settle_renderer_from_display passes on just the same.
 */
#include "display_renderer.h"

#include <epoxy/gl.h>

#include "gpu_renderer.h"

namespace orbel {

namespace {

struct CurrentContextKeeper {
  // Whatever GL context was current comes back afterwards: GTK may have one.
  GdkGLContext* previous = gdk_gl_context_get_current();
  CurrentContextKeeper() {
    if (previous) g_object_ref(previous);
  }
  ~CurrentContextKeeper() {
    if (previous) {
      gdk_gl_context_make_current(previous);
      g_object_unref(previous);
    } else {
      gdk_gl_context_clear_current();
    }
  }
  CurrentContextKeeper(const CurrentContextKeeper&) = delete;
  CurrentContextKeeper& operator=(const CurrentContextKeeper&) = delete;
};

}  // namespace

std::optional<std::string> display_gl_renderer(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GError* error = nullptr;
  // Loads the driver GTK's renderer uses anyway, once per display.
  if (!gdk_display_prepare_gl(display, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> renderer;
  if (gdk_gl_context_realize(context, &error)) {
    // Made before the switch and gone at the end of this block, so the earlier context is current
    // again before ours is unreferenced below.
    const CurrentContextKeeper keeper;
    gdk_gl_context_make_current(context);
    const GLubyte* text = glGetString(GL_RENDERER);
    if (text && *text) renderer = std::string(reinterpret_cast<const char*>(text));
  } else {
    g_clear_error(&error);
  }
  g_object_unref(context);
  return renderer;
}

void settle_renderer_from_display(GdkDisplay* display) {
  settle_machine_gpu_renderer(display_gl_renderer(display));
}

}  // namespace orbel
