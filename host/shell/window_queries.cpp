/*
 * Answers questions about one GTK window and the desktop around it. Between calls only a weak
 * reference is held, so the queries do not keep the window alive. Those about the window turn it
 * into a strong reference through window(), hold that in a WindowRef while they read, and give an
 * empty answer once the window is gone. theme() and monitors() need no attached window.
 */
#include "window_queries.h"

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace orbel {

namespace {

// Owns the strong reference that window() returns and drops it at scope exit, so the early returns
// release it too.
struct WindowRef {
  GtkWindow* window;
  ~WindowRef() {
    if (window) g_object_unref(window);
  }
};

}  // namespace

GtkWindowQueries::GtkWindowQueries() { g_weak_ref_init(&window_, nullptr); }

GtkWindowQueries::~GtkWindowQueries() { g_weak_ref_clear(&window_); }

void GtkWindowQueries::attach(GtkWindow* window) { g_weak_ref_set(&window_, window); }

GtkWindow* GtkWindowQueries::window() const { return static_cast<GtkWindow*>(g_weak_ref_get(&window_)); }

std::optional<WindowPoint> GtkWindowQueries::position() const {
  WindowRef ref{window()};
  if (!ref.window) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(ref.window));
  if (!surface) return std::nullopt;
#ifdef GDK_WINDOWING_X11
  // GTK 4 keeps window positions away from applications; X11 itself still
  // tells where the window lies on the root window. Wayland never does.
  if (GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const Window xid = gdk_x11_surface_get_xid(surface);
    Window child = 0;
    int x = 0;
    int y = 0;
    // Translating the window's own 0,0 to root coordinates gives its top left corner. A zero
    // result means the two windows are on different screens, and the position stays unknown.
    if (XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
      // X11 counts device pixels; the queries answer logical ones.
      const int scale = gdk_surface_get_scale_factor(surface);
      // Integer division drops the fraction: at scale 2, x = 301 becomes 150.
      return WindowPoint{x / scale, y / scale};
    }
  }
#endif
  return std::nullopt;
}

WindowExtent GtkWindowQueries::size() const {
  WindowRef ref{window()};
  if (!ref.window) return {};
  GtkWidget* widget = GTK_WIDGET(ref.window);
  // Before mapping there is no current allocation to report, so the default size stands in.
  if (gtk_widget_get_mapped(widget)) {
    return {gtk_widget_get_width(widget), gtk_widget_get_height(widget)};
  }
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(ref.window, &width, &height);
  return {width, height};
}

WindowState GtkWindowQueries::state() const {
  WindowRef ref{window()};
  if (!ref.window) return {};
  WindowState s;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(ref.window));
  s.focused = gtk_window_is_active(ref.window);
  s.maximized = gtk_window_is_maximized(ref.window);
  s.fullscreen = gtk_window_is_fullscreen(ref.window);
  s.decorated = gtk_window_get_decorated(ref.window);
  s.resizable = gtk_window_get_resizable(ref.window);
  // An unrealized window has no surface; minimized then keeps the value WindowState starts with.
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(ref.window)); surface && GDK_IS_TOPLEVEL(surface)) {
    s.minimized = (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  return s;
}

std::string GtkWindowQueries::title() const {
  WindowRef ref{window()};
  if (!ref.window) return {};
  const char* title = gtk_window_get_title(ref.window);
  // A std::string must not be built from a null pointer, so an unset title becomes empty text.
  return title ? title : "";
}

std::string GtkWindowQueries::theme() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  // The theme name comes back as a copy, freed below once both suffixes have been checked.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Dark variants are named "<theme>-dark" or "<theme>:dark" (Adwaita-dark, ...).
  const bool dark_name = name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark"));
  g_free(name);
  return prefer_dark || dark_name ? "dark" : "light";
}

std::vector<MonitorInfo> GtkWindowQueries::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);
  const guint count = g_list_model_get_n_items(list);
  for (guint i = 0; i < count; ++i) {
    // Each item arrives with a new reference, dropped only after the entry is built because the
    // connector and model texts belong to the monitor.
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(list, i));
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const char* name = gdk_monitor_get_connector(monitor);
    if (!name) name = gdk_monitor_get_model(monitor);
    out.push_back({name ? name : "", area.x, area.y, area.width, area.height,
                   static_cast<double>(gdk_monitor_get_scale_factor(monitor))});
    g_object_unref(monitor);
  }
  return out;
}

}  // namespace orbel
