// Opens an address with the desktop's default handler.
#pragma once

#include <optional>
#include <string>

namespace orbel {

// Nothing on success; otherwise why it failed.
std::optional<std::string> open_with_desktop(const std::string& uri);

}  // namespace orbel
