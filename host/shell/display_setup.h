// Puts the display choices (display_choices.h) into effect: GTK's animation
// setting, which the web view reports to the page as prefers-reduced-motion,
// and the GSK renderer of the window.
#pragma once

#include <gtk/gtk.h>

namespace orbel {

// Whether the display draws through a software rasteriser (llvmpipe and the
// like).
bool display_renders_in_software();

// What prepare_display chose that the window still has to take up.
struct DisplaySetup {
  bool cairo_renderer = false;  // the window paints with GTK's cairo renderer
};

// Call after GTK has started and before the page view is made: the web
// process takes the animation setting when it starts.
DisplaySetup prepare_display();

// Call with the new window, before anything shows it.
void finish_display_setup(const DisplaySetup& setup, GtkWindow* window);

}  // namespace orbel
