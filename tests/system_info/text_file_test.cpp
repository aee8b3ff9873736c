#include "text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orbel::sysread {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : Lines(text)) out.emplace_back(line);
  return out;
}

TEST(Lines, SplitsAsTheReadersExpect) {
  const struct {
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one", {"one"}},                             // a last line without '\n'
      {"one\ntwo\n", {"one", "two"}},               // a final '\n' starts no line
      {"one\n\n\ntwo", {"one", "", "", "two"}},     // blank lines stay, in place
      {"a\r\nb\r\n", {"a\r", "b\r"}},               // '\r' is the reader's to judge
      {std::string_view("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(c.text), c.lines) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace orbel::sysread
