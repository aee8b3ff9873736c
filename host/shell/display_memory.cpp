#include "display_memory.h"

#include <malloc.h>

#include <algorithm>

#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>

namespace orbel {

namespace {

// Window-sized buffers up to 32 MiB (a 4K screen) come from the heap, and up
// to two of them stay there between frames. Setting either value also stops
// glibc's own threshold from moving, so the rule holds for the whole run.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;

// Big enough for cairo to place it in its MIT-SHM pool (smaller images are
// plain memory), small enough to cost nothing.
constexpr int kKeeperSide = 64;

// cairo 1.16 destroys every wholly free MIT-SHM pool when it next allocates
// from one, so each frame's upload image lands in a new 32 MiB segment whose
// pages fault in afresh. A window-sized image made first sizes the pool for
// the frames (cairo makes a pool eight times the first request); one small
// block of it held for the whole run keeps that pool, and its pages, alive.
void keep_shm_pool(GtkWindow* window) {
  static cairo_surface_t* keeper = nullptr;  // never freed: lives as long as the display
  if (keeper) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  cairo_surface_t* target =
      cairo_xlib_surface_create(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                                DefaultVisualOfScreen(gdk_x11_display_get_xscreen(display)), 1, 1);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  cairo_surface_t* frame = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, std::max(width, kKeeperSide),
                                                              std::max(height, kKeeperSide));
  keeper = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, kKeeperSide, kKeeperSide);
  cairo_surface_destroy(frame);
  cairo_surface_destroy(target);
}

}  // namespace

void keep_cairo_frame_memory(GtkWindow* window) {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  keep_shm_pool(window);
}

}  // namespace orbel
