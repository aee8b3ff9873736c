// Which texts are systemd unit names: checked before anything reaches
// systemd, so a page's text can never name a path, an option or another
// manager's object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbel::services {

inline constexpr std::size_t kUnitNameMostBytes = 255;

// A name systemd itself would take: [A-Za-z0-9:_.\@-] only, a known type
// suffix after a non-empty prefix, at most 255 bytes, not starting with "-"
// or ".". Templates ("getty@tty1.service") and escapes ("a\x2db.mount") pass.
bool is_valid_unit_name(std::string_view name);

// The unit's type: the text after its last ".", "" without one.
std::string_view unit_type(std::string_view name);

// `name` as an error text shows it: control characters and non-ASCII bytes
// as \xNN, at most 80 characters, "…" when cut.
std::string shown_unit_name(std::string_view name);

}  // namespace orbel::services
