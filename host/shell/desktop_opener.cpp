/*
 * Launches a URI's default handler through GIO, copying a failure's message out before its GError
 * is freed.
 */
#include "desktop_opener.h"

#include <gio/gio.h>

namespace orbel {

std::optional<std::string> open_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string why = error ? error->message : "no handler";
  g_clear_error(&error);
  return why;
}

}  // namespace orbel
