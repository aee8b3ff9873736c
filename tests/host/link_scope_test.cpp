#include "link_scope.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace orbel {
namespace {

TEST(LinkScope, AdmitsOnlyTheFourSchemesWithWordCharacters) {
  const LinkScope scope;
  const std::pair<const char*, bool> cases[] = {
      {"https://a", false},  // one word character and nothing after it
      {"http://a", false},
      {"mailto:a", false},
      {"tel:1", false},
      {"https://ab", true},
      {"http://ab", true},
      {"mailto:ab", true},
      {"tel:12", true},
      {"https://example.com/path?q=1", true},
      {"mailto:someone@example.com", true},
      {"https:// ab", false},  // a space right after the prefix
      {"mailto: ab", false},
      {"https://", false},
      {"https://.example", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},  // the scheme is matched as written
      {" https://example.com", false},  // from the first character only
      {"xhttps://example.com", false},
      {"https://a\nb", false},  // "." stops at a line break
      {"", false},
      // Unicode word characters count as "\w".
      {"https://\xC3\xA9\xC3\xA9", true},      // éé
      {"https://\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
      {"mailto:\xC3\xA9x", true},
      {"https://\xC3\xA9", false},             // é alone is one character
      {"https://\xE2\x80\x94x", false},        // an em dash is not a word character
      {"https://a\xFF", false},                // not UTF-8
  };
  for (const auto& [address, admitted] : cases) {
    EXPECT_EQ(scope.admits(address), admitted) << address;
  }
  EXPECT_FALSE(scope.admits(std::string_view("https://ab\0", 11)));
}

}  // namespace
}  // namespace orbel
