#include "json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbel {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(JsonWriter, WritesDecimalsInShortestFormThatReadsBack) {
  const NumberCase cases[] = {
      {45.5f, "45.5"},
      {45.3f, "45.29999923706055"},
      {27.8f, "27.799999237060547"},
      {100.0f, "100.0"},
      {0.0, "0.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_number(c.value), c.text) << c.value;
  }
  std::string out;
  JsonWriter(out).number(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(out, "null");
}

TEST(JsonWriter, EscapesStringsAndKeepsUtf8AsIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"Temperatura °C ñ 日本 😀", "\"Temperatura °C ñ 日本 😀\""},
      {"/path/with/slash", R"("/path/with/slash")"},
      // What is not UTF-8 becomes U+FFFD, one per maximal invalid subpart.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      // A sequence cut short is one character lost, not one per byte.
      {"trunc\xE2\x82", "\"trunc\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98!", "\"\xEF\xBF\xBD!\""},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(json_string(in), expected);
  }
}

TEST(JsonWriter, NestsContainersWithCommasInOrder) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("b");
  w.number(std::uint64_t{18446744073709551615ull});
  w.key("a");
  w.begin_array();
  w.number(std::int64_t{-1});
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.boolean(true);
  w.null();
  w.end_array();
  w.key("o");
  w.optional(std::optional<std::string>{});
  w.key("p");
  w.optional(std::optional<float>{1.5f});
  w.end_object();
  EXPECT_EQ(out, R"({"b":18446744073709551615,"a":[-1,{},[],true,null],"o":null,"p":1.5})");
}

// Record writers pass members; a literal or a view must still come out as a
// string (a const char* converts to bool before string_view), each kind in its own form.
TEST(JsonWriter, FieldWritesEachValueKindAsItsOwnCallDoes) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.field("literal", "ssd");
  w.field("view", std::string_view("a\"b"));
  w.field("flag", false);
  w.field("i32", std::int32_t{-7});
  w.field("f32", 45.3f);
  w.field("none", std::optional<std::uint64_t>{});
  w.field("some", std::optional<std::string>{"x"});
  w.end_object();
  EXPECT_EQ(out, R"({"literal":"ssd","view":"a\"b","flag":false,"i32":-7,"f32":45.29999923706055,"none":null,"some":"x"})");
}

}  // namespace
}  // namespace orbel
