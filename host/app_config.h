// The compiled-in configuration: made once at start-up, never changed.
#pragma once

#include <optional>
#include <string_view>

#include "asset_store.h"
#include "builtin_api_policy.h"
#include "link_scope.h"

namespace orbel {

struct PackageIdentity {
  std::string_view product_name = "Tessavik Orbel";
  std::string_view version = "0.0.0";
  std::string_view description = "Tessavik Orbel";
  // Also the name of the web view's data and cache folders.
  std::string_view identifier = "com.tessavik.orbel";
};

struct WindowPoint {
  int x = 0;
  int y = 0;
};

struct WindowExtent {
  int width = 0;
  int height = 0;
};

// The one window's settings, as the shell creates it.
struct WindowSettings {
  std::string_view label = "main";
  std::string_view page = "index.html";  // relative to the page origin
  std::string_view title = "Tessavik Orbel";
  WindowExtent inner_size{900, 650};  // logical pixels of client area
  std::optional<WindowPoint> position;  // none: the desktop places it
  bool centered = false;
  std::optional<WindowExtent> min_size;
  std::optional<WindowExtent> max_size;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string_view> theme;  // none: follow the desktop
  bool file_drop = true;
  std::optional<std::string_view> user_agent;  // none: the web view's own
  std::optional<std::string_view> browser_arguments;
};

struct AppConfig {
  PackageIdentity package;
  WindowSettings main_window;
  const AssetStore& assets;
  const BuiltinApiPolicy& builtin_api;
  LinkScope link_scope;  // compiled once, here
};

// The program's configuration, built on first use.
const AppConfig& app_config();

}  // namespace orbel
