// The web view that shows the page: its context, profile, private origin,
// navigation lock and the bridge to the MessageHandler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "app_config.h"
#include "message_handler.h"

namespace orbel {

struct PageViewSetup {
  const AppConfig& config;
  const MessageHandler& handler;   // lives for the whole run
  BuiltinApi* builtin = nullptr;   // opens new-window links; null: they are dropped
  bool automation = false;         // let WebKitWebDriver drive the view
  // Called once when the page can never show (its web process ended before
  // the first load finished); the reason in a few words.
  std::function<void(std::string)> on_start_failure;
};

// A folder named `identifier` inside `base`, or nothing when `base` is not a
// usable absolute folder name.
std::optional<std::string> profile_dir(const char* base, std::string_view identifier);

// A new view (floating reference) already loading the config's page.
GtkWidget* create_page_view(PageViewSetup setup);

}  // namespace orbel
