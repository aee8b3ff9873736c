// The motherboard's name from DMI: placeholders, the product-name fallback, and
// the answers orbel-info gives for the fixture machines.
#include <gtest/gtest.h>

#include <string>

#include "../support/orbel_info_run.h"
#include "board_name.h"

namespace orbel {
namespace {

// A placeholder is recognised by its whole text, with case and surrounding white space ignored: "
// Default String \n" counts just as "Default string" does, and so does text that is empty or
// blank.
TEST(BoardName, PlaceholdersNameNothing) {
  const char* placeholders[] = {"To be filled by O.E.M.", "TO BE FILLED BY O.E.M.", "Default string",
                                "System Product Name",    "System manufacturer",    "Not Applicable",
                                "Not Specified",          "None",                   "Type2 - Board Product Name1",
                                "0123456789",             "",                       "  \t ",
                                " Default String \n"};
  for (const char* text : placeholders) EXPECT_TRUE(is_dmi_placeholder(text)) << '"' << text << '"';
  // Near misses that must stay names: "Nonesuch" begins with "None", "0123456789A" has one
  // character more than a listed placeholder, and "Z790 Default" holds just one word of one.
  // Matching by prefix or by part would fail here.
  const char* names[] = {"ROG STRIX B550-F GAMING", "B450 TOMAHAWK MAX", "Nonesuch", "0123456789A", "HP", "Z790 Default"};
  for (const char* text : names) EXPECT_FALSE(is_dmi_placeholder(text)) << '"' << text << '"';
}

TEST(BoardName, BoardFirstThenProductThenNothing) {
  struct Case {
    // Filled by position: the board's vendor and name, then the product's vendor and name.
    DmiIdentity dmi;
    std::optional<std::string> expected;
  };
  // The first row has both names usable, so the board's wins and "MS-7C91" is not used. With
  // vendor "hp" and name "HP 8549" the vendor is left out despite its case, and "Dell Inc." is
  // left out before "Dell G15 5520", where just the first word agrees. The last row trims both
  // parts before one space joins them.
  const Case cases[] = {
      {{"Micro-Star International Co., Ltd.", "MAG B550 TOMAHAWK (MS-7C91)", "Micro-Star International Co., Ltd.",
        "MS-7C91"},
       "Micro-Star International Co., Ltd. MAG B550 TOMAHAWK (MS-7C91)"},
      // A generic board: the product names the machine.
      {{"LENOVO", "Not Defined", "LENOVO", "Legion 5 15ACH6H"}, "LENOVO Legion 5 15ACH6H"},
      // The vendor's word once, as firmware writes it.
      {{"Dell Inc.", "", "Dell Inc.", "Dell G15 5520"}, "Dell G15 5520"},
      {{"hp", "HP 8549", std::nullopt, std::nullopt}, "HP 8549"},
      // A name without a usable vendor stands alone.
      {{"System manufacturer", "PRIME X570-P", std::nullopt, std::nullopt}, "PRIME X570-P"},
      {{std::nullopt, std::nullopt, "QEMU", "Standard PC (Q35 + ICH9, 2009)"}, "QEMU Standard PC (Q35 + ICH9, 2009)"},
      // A vendor alone names no board.
      {{"ASRock", "To Be Filled By O.E.M.", "ASRock", "To Be Filled By O.E.M."}, std::nullopt},
      {{}, std::nullopt},
      {{"  Gigabyte Technology Co., Ltd.  ", " B650 AORUS ELITE AX\t", std::nullopt, std::nullopt},
       "Gigabyte Technology Co., Ltd. B650 AORUS ELITE AX"},
  };
  // An absent field prints as "-", so a failure still shows which row it came from.
  for (const Case& c : cases) {
    EXPECT_EQ(board_name_from(c.dmi), c.expected) << c.dmi.board_name.value_or("-") << " / "
                                                  << c.dmi.product_name.value_or("-");
  }
}

TEST(BoardName, OrbelInfoAnswersEachFixtureMachine) {
  struct Golden {
    const char* machine;
    // The exact bytes expected on standard output, with the JSON quotes and the closing newline.
    const char* json;
  };
  const Golden goldens[] = {
      {"amd-desktop", "\"ASUSTeK COMPUTER INC. ROG STRIX B550-F GAMING\"\n"},
      {"intel-laptop", "\"HP EliteBook 840 G5\"\n"},
      {"qemu-vm", "\"QEMU Standard PC (Q35 + ICH9, 2009)\"\n"},
      {"oem-placeholders", "null\n"},
      {"bare-container", "null\n"},  // no DMI folder at all
  };
  for (const Golden& g : goldens) {
    // A machine without a usable name is an answer, not an error: the output is null and the
    // status still 0.
    const testing::OrbelInfoRun run = testing::run_orbel_info("get_board_name", g.machine);
    EXPECT_EQ(run.status, 0) << g.machine;
    EXPECT_EQ(run.out, g.json) << g.machine;
  }
}

}  // namespace
}  // namespace orbel
