// MainWindow: the one top-level window, made from its compiled-in settings.
#pragma once

#include <gtk/gtk.h>

#include "app_config.h"

namespace orbel {

// The application icon's name in the icon theme (installed in hicolor, and
// compiled in for builds that run uninstalled).
inline constexpr const char* kIconName = "com.tessavik.orbel";

// Makes the icon theme find the compiled-in icons.
void add_builtin_icons(GdkDisplay* display);

// A window of `application` holding `content`, not yet shown.
GtkWindow* create_main_window(GtkApplication* application, const WindowSettings& settings, GtkWidget* content);

}  // namespace orbel
