// Which addresses the built-in "open" command may hand to the desktop.
#pragma once

#include <string_view>

typedef struct _GRegex GRegex;

namespace orbel {

// "\w" matches Unicode word characters; the expression must match from the
// address's first character.
inline constexpr std::string_view kLinkScopePattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

class LinkScope {
 public:
  // Compiles kLinkScopePattern once; matching is thread-safe afterwards.
  LinkScope();
  ~LinkScope();
  LinkScope(const LinkScope&) = delete;
  LinkScope& operator=(const LinkScope&) = delete;

  bool admits(std::string_view address) const;

 private:
  GRegex* regex_;
};

}  // namespace orbel
