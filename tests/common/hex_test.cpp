/*
 * Checks that `parse_hex4` takes an id from the first four characters, in either case, and that
 * `hex4` writes one as four lowercase digits.
 */
#include "hex.h"

#include <gtest/gtest.h>

namespace orbel {
namespace {

TEST(Hex4, ParsesTheOpeningIdAndWritesItBackAsPciIdsDoes) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> id;
  } cases[] = {
      {"8086  Intel Corporation", 0x8086}, {"10DE", 0x10de}, {"00ab\tx", 0x00ab}, {"ffff", 0xffff},
      {"10d", std::nullopt},               {"10dg  x", std::nullopt},             {"", std::nullopt},
      {" 8086", std::nullopt},             {"-123", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex4(c.text), c.id) << c.text;

  // The small ids need padding: 0x00ab written as `ab` would fail the size check and could not be
  // parsed back.
  for (const std::uint16_t id : {0x0000, 0x00ab, 0x10de, 0x8086, 0xffff}) {
    const std::string text = hex4(id);
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos) << text;
    EXPECT_EQ(parse_hex4(text), id) << text;
  }
  EXPECT_EQ(hex4(0x10de), "10de");
}

}  // namespace
}  // namespace orbel
