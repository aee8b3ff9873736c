// The GTK/WebKit web-view shell: opens MainWindow with the page and runs the
// event loop until the window is closed.
#pragma once

#include <string>

#include "app_config.h"
#include "message_handler.h"
#include "window_queries.h"

namespace orbel {

struct ShellParts {
  const AppConfig& config;
  const MessageHandler& handler;
  BuiltinApi& builtin;
  GtkWindowQueries& window_queries;
  bool automation = false;
};

// "WebKitGTK 2.50.6": the engine this build runs on.
std::string shell_version();

// 0 once the window has been closed; kStartupFailureStatus after writing the
// start-up failure line to stderr.
int run_shell(const ShellParts& parts);

}  // namespace orbel
