#include "app_config.h"

namespace orbel {

namespace {

// The views are laid out for the first size; below it their panels and tables would
// have to squeeze or wrap, so the window does not shrink past it.
WindowSettings main_window() {
  WindowSettings settings;
  settings.min_size = settings.inner_size;
  return settings;
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config{{}, main_window(), page_assets(), builtin_api_policy(), {}};
  return config;
}

}  // namespace orbel
