/* The smallest WebKitGTK 6.0 program: one GtkWindow with one WebKitWebView
 * showing a tiny page. The yardstick for startup_memory.sh.
 *
 *   bench-minimal-webview                   the "Hello" page
 *   bench-minimal-webview floor [--no-compositing] [--no-transition]
 *
 * "floor" shows what the monitoring view visibly changes while the machine is
 * idle, and nothing else: a dark page with one ring gauge whose arc moves once
 * a second (the same 0.5 s stroke-dashoffset transition) and its percentage
 * text. The CPU it costs is the floor for cpu_use.sh. --no-compositing turns
 * accelerated compositing off, as the program does on a software renderer;
 * --no-transition moves the arc at once, as the program does with reduced
 * motion. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit/webkit.h>

static const char *const kHello =
    "<!doctype html><html><body style=\"margin:0;background:#0f0f0f;color:#f6f6f6\">"
    "<p>Hello</p></body></html>";

/* The ring has the program's gauge geometry: radius 46 in a 100x100 box, so a
 * full circle is 2*pi*46 = 289.03 long. */
#define FLOOR_PAGE(path_transition) \
    "<!doctype html><html><head><style>" \
    "body{margin:0;background:#0f0f0f;color:#f6f6f6;font-family:sans-serif}" \
    "svg{width:180px;margin:40px}" \
    ".trail{stroke:#d6d6d6;stroke-linecap:round}" \
    ".path{stroke:#3e98c7;stroke-linecap:round;transition:" path_transition "}" \
    "text{fill:#3e98c7;font-size:20px;dominant-baseline:middle;text-anchor:middle}" \
    "</style></head><body>" \
    "<svg viewBox=\"0 0 100 100\">" \
    "<path class=\"trail\" d=\"M 50,50 m 0,-46 a 46,46 0 1 1 0,92 a 46,46 0 1 1 0,-92\"" \
    " stroke-width=\"8\" fill-opacity=\"0\" style=\"stroke-dasharray:289.03px 289.03px;stroke-dashoffset:0px\"/>" \
    "<path id=\"arc\" class=\"path\" d=\"M 50,50 m 0,-46 a 46,46 0 1 1 0,92 a 46,46 0 1 1 0,-92\"" \
    " stroke-width=\"8\" fill-opacity=\"0\" style=\"stroke-dasharray:289.03px 289.03px;stroke-dashoffset:289.03px\"/>" \
    "<text id=\"figure\" x=\"50\" y=\"50\">0%</text></svg>" \
    "<script>" \
    "const arc=document.getElementById('arc'),figure=document.getElementById('figure').firstChild;" \
    "let n=0;" \
    "setInterval(()=>{" \
    "n++;const load=3+(n%5);" \
    "arc.style.strokeDashoffset=(289.03*(1-load/100)).toFixed(2)+'px';" \
    "figure.data=load+'%';" \
    "},1000);" \
    "</script></body></html>"

static const char *const kFloor = FLOOR_PAGE("stroke-dashoffset .5s ease 0s");
static const char *const kFloorStill = FLOOR_PAGE("none");

struct Options {
  const char *page;
  gboolean no_compositing;
};

static void activate(GtkApplication *app, gpointer data) {
  const struct Options *options = data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 650);
  GtkWidget *view = webkit_web_view_new();
  if (options->no_compositing) {
    WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), options->page, NULL);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  struct Options options = {kHello, FALSE};
  gboolean still = FALSE;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "floor") == 0) {
      options.page = kFloor;
    } else if (strcmp(argv[i], "--no-compositing") == 0) {
      options.no_compositing = TRUE;
    } else if (strcmp(argv[i], "--no-transition") == 0) {
      still = TRUE;
    } else {
      g_printerr("usage: %s [floor] [--no-compositing] [--no-transition]\n", argv[0]);
      return 2;
    }
  }
  if (still && options.page == kFloor) options.page = kFloorStill;
  GtkApplication *app = gtk_application_new("com.tessavik.orbel.benchminimal", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &options);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
