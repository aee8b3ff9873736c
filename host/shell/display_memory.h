// Keeps the memory the cairo window renderer paints with from one frame to
// the next instead of handing it back to the system after every frame.
#pragma once

#include <gtk/gtk.h>

namespace orbel {

// Call once, with the realized window, when GTK paints it with the cairo
// renderer. Each frame there takes two window-sized image buffers from the
// heap and an MIT-SHM segment from cairo's pool; by default glibc trims the
// buffers off the heap's top at every free and cairo drops its idle pool, so
// the next frame faults in about 6 MB of fresh pages (~1,600 faults a frame).
void keep_cairo_frame_memory(GtkWindow* window);

}  // namespace orbel
