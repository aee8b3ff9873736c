#include "display_setup.h"

#include "display_choices.h"
#include "display_memory.h"
#include "gpu_renderer.h"

namespace orbel {

namespace {

constexpr const char* kGskVariable = "GSK_RENDERER";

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
  DisplaySetup setup;
  // GTK 4.8 has no call to choose a window's renderer; it reads this variable
  // when the first window is realized. The renderer query has finished by now,
  // so no thread of ours reads the environment meanwhile.
  if (const auto gsk = choose_gsk_renderer(g_getenv(kGskVariable), software, animations)) {
    setup.gsk_renderer_set = g_setenv(kGskVariable, gsk->c_str(), FALSE) != FALSE;
    setup.cairo_renderer = setup.gsk_renderer_set && *gsk == "cairo";
  }
  return setup;
}

void finish_display_setup(const DisplaySetup& setup, GtkWindow* window) {
  if (!setup.gsk_renderer_set) return;
  gtk_widget_realize(GTK_WIDGET(window));
  g_unsetenv(kGskVariable);
  if (setup.cairo_renderer) keep_cairo_frame_memory(window);
}

}  // namespace orbel
