/* The smallest WebKitGTK 6.0 program: one GtkWindow with one WebKitWebView
 * showing a tiny page. The yardstick for startup_memory.sh. */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static void activate(GtkApplication *app, gpointer data) {
  (void)data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 650);
  GtkWidget *view = webkit_web_view_new();
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body style=\"margin:0;background:#0f0f0f;color:#f6f6f6\">"
                            "<p>Hello</p></body></html>",
                            NULL);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
}

int main(void) {
  GtkApplication *app = gtk_application_new("com.tessavik.orbel.benchminimal", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
