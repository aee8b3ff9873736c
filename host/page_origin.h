// Where the page comes from: the private scheme its files are served under,
// which is also the name of the message channel it talks to the host on.
#pragma once

#include <string_view>

namespace orbel {

inline constexpr std::string_view kPageScheme = "orbel";
// The private origin every page of this program is served from.
inline constexpr std::string_view kPageOrigin = "orbel://localhost";
static_assert(kPageOrigin.starts_with(kPageScheme) && kPageOrigin.substr(kPageScheme.size()).starts_with("://"));

}  // namespace orbel
