#include "link_scope.h"

#include <glib.h>

#include <string>

namespace orbel {

LinkScope::LinkScope() {
  // GRegex works on UTF-8 with Unicode character properties unless G_REGEX_RAW
  // is given, so "\w" covers letters like "é" and "日". The pattern is fixed
  // and valid; a null regex simply admits nothing.
  regex_ = g_regex_new(std::string(kLinkScopePattern).c_str(), G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr);
}

LinkScope::~LinkScope() {
  if (regex_) g_regex_unref(regex_);
}

bool LinkScope::admits(std::string_view address) const {
  // Text that is not UTF-8 cannot be matched in UTF-8 mode; refuse it.
  if (!regex_ || !g_utf8_validate_len(address.data(), address.size(), nullptr)) return false;
  return g_regex_match_full(regex_, address.data(), static_cast<gssize>(address.size()), 0, G_REGEX_MATCH_ANCHORED,
                            nullptr, nullptr);
}

}  // namespace orbel
