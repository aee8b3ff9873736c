#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json_writer.h"

namespace orbel {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xE6\x97", "\xEF\xBF\xBD"},                 // cut short: one replacement
      {"\xE6\x97z", "\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out) << in;
  }
}

// Where one text meets all three uses: the JSON writer, request paths and
// sensor labels repair it alike, one U+FFFD per maximal invalid subpart.
TEST(Utf8Lossy, JsonWriterRepairsTheSameWay) {
  for (const std::string in : {"caf\xE9", "trunc\xE2\x82", "\xF0\x9F\x98", "\xE6\x97z", "\xC0\xAF\xFF"}) {
    EXPECT_EQ(json_string(in), "\"" + utf8_lossy(in) + "\"") << in;
  }
}

TEST(QuotedInput, KeepsAtMostTheFirstCharactersWhole) {
  const std::string e = "\xC3\xA9";            // é, two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  const std::string dots = "\xE2\x80\xA6";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + dots},
      {times(e, 300), times(e, 200) + dots},
      {std::string(199, 'a') + smile + smile, std::string(199, 'a') + smile + dots},
      // An invalid byte counts as one character and is kept as it stands.
      {std::string(199, 'a') + "\xFF" + "bc", std::string(199, 'a') + "\xFF" + dots},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted_input(in), out) << in.size();
  EXPECT_EQ(quoted_input(std::string(50 << 20, 'x')).size(), 200u + dots.size());
}

}  // namespace
}  // namespace orbel
