#include "main_window.h"

#include <string>

extern "C" void orbel_icons_register_resource(void);

namespace orbel {

namespace {

constexpr const char* kIconResourcePath = "/com/tessavik/orbel/icons";

// Ctrl+W and Ctrl+Q close the window, as elsewhere on the desktop. Taken in
// the capture phase so the page cannot swallow them.
void add_close_shortcuts(GtkWindow* window) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(controller), GTK_SHORTCUT_SCOPE_GLOBAL);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(controller),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control>w|<Control>q"),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

}  // namespace

void add_builtin_icons(GdkDisplay* display) {
  static bool registered = false;
  if (!registered) {
    orbel_icons_register_resource();
    registered = true;
  }
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), kIconResourcePath);
}

GtkWindow* create_main_window(GtkApplication* application, const WindowSettings& settings, GtkWidget* content) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window, std::string(settings.title).c_str());
  // GTK's default size is the client area, in logical pixels: the desktop's
  // scale factor applies on its own. No position is given: GTK 4 leaves
  // placement to the desktop, which is what these settings ask for.
  gtk_window_set_default_size(window, settings.inner_size.width, settings.inner_size.height);
  if (settings.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(window), settings.min_size->width, settings.min_size->height);
  }
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_icon_name(window, kIconName);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);
  gtk_window_set_child(window, content);
  add_close_shortcuts(window);
  return window;
}

}  // namespace orbel
