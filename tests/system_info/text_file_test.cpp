#include "text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/temp_tree.h"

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
    EXPECT_EQ(lines_of(c.text), c.lines) << ::testing::PrintToString(std::string(c.text));
  }
}

// Every reader of sysfs takes an attribute the same way, by path or under an
// open folder: the first line, cut at a NUL, trimmed.
TEST(ReadAttribute, FirstLineCutAtNulAndTrimmed) {
  const orbel::testing::TempTree tree;
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> value;
  } cases[] = {
      {"plain", "45000\n", "45000"},
      {"no_newline", "edge", "edge"},
      {"padded", "  Package id 0 \t\n", "Package id 0"},
      {"second_line", "0: 500Mhz\n1: 2400Mhz *\n", "0: 500Mhz"},
      {"nul", std::string("CPU\0Fan\n", 8), "CPU"},
      {"nul_on_second_line", std::string("CPU Fan\nx\0y", 12), "CPU Fan"},
      {"crlf", "up\r\n", "up"},
      {"empty", "", ""},
      {"blank", " \n\n", ""},
      {"long", std::string(10000, 'a'), std::string(4096, 'a')},  // a page at most
  };
  for (const auto& c : cases) tree.write(c.name, c.text);
  const int dir = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(read_attribute(tree / c.name), c.value) << c.name;
    EXPECT_EQ(read_attribute(dir, c.name), c.value) << c.name;
  }
  tree.put(orbel::testing::Hostile::Fifo, "fifo");
  for (const char* name : {"missing", "fifo", "."}) {
    EXPECT_EQ(read_attribute(tree / name), std::nullopt) << name;
    EXPECT_EQ(read_attribute(dir, name), std::nullopt) << name;
  }
  ::close(dir);
}

}  // namespace
}  // namespace orbel::sysread
