/*
 * Runs the GTK application from the display check to the exit status. run_shell starts the main
 * loop, the first activation builds the view and its window, and later ones only present that
 * window. One Shell on run_shell's stack carries the state between the callbacks. A failure while
 * the loop runs is recorded there and ends the loop, and run_shell then turns it into the stderr
 * line and exit status.
 */
#include "shell.h"

#include <cstdio>
#include <optional>

#include <webkit/webkit.h>

#include "display_renderer.h"
#include "display_setup.h"
#include "main_window.h"
#include "page_view.h"
#include "startup_error.h"

namespace orbel {

namespace {

struct Shell {
  const ShellParts& parts;
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;  // weak: cleared when the window goes
  bool built = false;
  std::optional<std::string> failure;
};

// The first reason stands: a later call returns at once. The window may not exist yet, hence the
// check. Quitting makes g_application_run return, and run_shell then reports the reason.
void fail(Shell& shell, std::string reason) {
  if (shell.failure) return;
  shell.failure = std::move(reason);
  if (shell.window) gtk_window_destroy(shell.window);
  g_application_quit(G_APPLICATION(shell.application));
}

void build(Shell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    fail(shell, "cannot open display");
    return;
  }
  add_builtin_icons(display);
  gtk_window_set_default_icon_name(kIconName);
  // Before the view: whether the display renders in software decides its compositing.
  settle_renderer_from_display(display);
  const DisplaySetup display_setup = prepare_display();

  // The callback holds shell by reference, so shell has to outlive the view; it lives in run_shell
  // until after the loop.
  PageViewSetup setup{shell.parts.config, shell.parts.handler, &shell.parts.builtin, shell.parts.automation,
                      [&shell](std::string why) { fail(shell, std::move(why)); }};
  GtkWidget* view = create_page_view(std::move(setup));
  shell.window = create_main_window(shell.application, shell.parts.config.main_window, view);
  finish_display_setup(display_setup, shell.window);
  // Lets fail and on_activate test shell.window after the window is closed, instead of using a
  // dead pointer.
  g_object_add_weak_pointer(G_OBJECT(shell.window), reinterpret_cast<gpointer*>(&shell.window));
  shell.parts.window_queries.attach(shell.window);
  gtk_widget_grab_focus(view);
  if (shell.parts.config.main_window.visible) gtk_window_present(shell.window);
}

void on_activate(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // A second launch activates this instance: show the window it already has.
  if (shell.built) {
    if (shell.window) gtk_window_present(shell.window);
    return;
  }
  // Set before build, so a start that failed is not tried again by another activation.
  shell.built = true;
  build(shell);
}

}  // namespace

std::string shell_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

int run_shell(const ShellParts& parts) {
  if (!gtk_init_check()) {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset: DISPLAY="" with no WAYLAND_DISPLAY gives the longer
    // message.
    const bool none = (!x11 || !*x11) && (!wayland || !*wayland);
    std::fprintf(stderr, "%s\n",
                 startup_failure_line(none ? "cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is set)"
                                           : "cannot open display")
                     .c_str());
    return kStartupFailureStatus;
  }

  // Runs started by WebKitWebDriver stay apart from any instance the user has open.
  const auto flags = parts.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  const std::string id(parts.config.package.identifier);
  Shell shell{parts, nullptr, nullptr, false, std::nullopt};
  shell.application = gtk_application_new(id.c_str(), flags);
  g_signal_connect(shell.application, "activate", G_CALLBACK(on_activate), &shell);
  // No arguments reach GApplication: the program takes none.
  const int status = g_application_run(G_APPLICATION(shell.application), 0, nullptr);
  g_object_unref(shell.application);

  // fail ends the loop by an ordinary quit, so the recorded reason is looked at before status.
  if (shell.failure) {
    std::fprintf(stderr, "%s\n", startup_failure_line(*shell.failure).c_str());
    return kStartupFailureStatus;
  }
  return status;
}

}  // namespace orbel
