#include "display_setup.h"

#include "display_choices.h"
#include "display_memory.h"
#include "gpu_renderer.h"

namespace orbel {

namespace {

constexpr const char* kGskVariable = "GSK_RENDERER";
constexpr const char* kGskDisplayKey = "gsk-renderer";

}  // namespace

bool display_renders_in_software() {
  const std::optional<std::string>& renderer = machine_gpu_renderer();
  return renderer && is_software_renderer(*renderer);
}

DisplaySetup prepare_display() {
  const bool software = display_renders_in_software();
  const AnimationChoice animations = choose_animations(g_getenv(kAnimationsVariable), software);
  if (animations.unknown_override) {
    g_warning("%s=%s is neither \"on\" nor \"off\"; ignored", kAnimationsVariable, g_getenv(kAnimationsVariable));
  }
  // Set only when forced: a value set here outranks the desktop's, which GTK
  // otherwise keeps following (and the web view with it) while the program runs.
  if (animations.forced) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", *animations.forced ? TRUE : FALSE, nullptr);
  }
  // A blinking caret is motion too: in a focused search field at rest it would have the
  // web view paint twice a second. Where animations are off by the program's rule the
  // caret stands still (the web view takes GTK's blink setting).
  if (animations.forced == false) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  }
  DisplaySetup setup;
  // GTK 4.8 has no call to choose a window's renderer. Before the GSK_RENDERER
  // variable it reads the display's "gsk-renderer" data (the inspector's
  // switch) when a window is realized: the choice goes there, so the
  // environment, which GLib's and WebKit's threads read meanwhile, is never
  // written, and programs started from here get the user's own.
  if (const auto gsk = choose_gsk_renderer(g_getenv(kGskVariable), software, animations)) {
    g_object_set_data_full(G_OBJECT(gdk_display_get_default()), kGskDisplayKey, g_strdup(gsk->c_str()), g_free);
    setup.cairo_renderer = *gsk == "cairo";
  }
  return setup;
}

void finish_display_setup(const DisplaySetup& setup, GtkWindow* window) {
  if (!setup.cairo_renderer) return;
  gtk_widget_realize(GTK_WIDGET(window));
  keep_cairo_frame_memory(window);
}

}  // namespace orbel
