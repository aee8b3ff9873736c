/*
 * Builds one display name from firmware texts. Each text first passes usable(), which drops
 * missing and placeholder values and trims the rest; joined() then pairs a vendor with a name. The
 * board pair is tried before the system pair, and the two are never mixed.
 */
#include "board_name.h"

#include <algorithm>
#include <iterator>

#include "ascii.h"
#include "board.h"

#include "text_file.h"

namespace orbel {

namespace {

// Texts that board makers' firmware templates leave in unfilled fields, compared
// without regard to case.
constexpr std::string_view kPlaceholders[] = {
    "To be filled by O.E.M.",
    "To be filled by OEM",
    "Default string",
    "System Product Name",
    "System manufacturer",
    "System Name",
    "System Version",
    "Not Applicable",
    "Not Specified",
    "Not Available",
    "Not Defined",
    "None",
    "Unknown",
    "N/A",
    "NA",
    "OEM",
    "O.E.M.",
    "Default",
    "Type2 - Board Product Name1",
    "Type2 - Board Vendor Name1",
    "Type1ProductConfigId",
    "Base Board Product Name",
    "Base Board Manufacturer",
    "Board Product Name",
    "Board Manufacturer",
    "Product Name",
    "Manufacturer",
    "0123456789",
    "1234567890",
};

// The first word, less trailing punctuation: "Dell Inc." and "Dell G15" share "Dell".
std::string_view first_word(std::string_view text) {
  // Without a blank the search gives npos and substr takes the whole text. A leading blank would
  // give an empty word, so callers pass trimmed text.
  std::string_view word = text.substr(0, text.find_first_of(sysread::kBlank));
  while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.remove_suffix(1);
  return word;
}

std::optional<std::string> usable(const std::optional<std::string>& text) {
  if (!text || is_dmi_placeholder(*text)) return std::nullopt;
  return std::string(sysread::trim(*text));
}

std::optional<std::string> joined(const std::optional<std::string>& vendor_text,
                                  const std::optional<std::string>& name_text) {
  const std::optional<std::string> name = usable(name_text);
  // A vendor alone names no machine, so the pair fails and board_name_from can try the next one.
  if (!name) return std::nullopt;
  const std::optional<std::string> vendor = usable(vendor_text);
  if (!vendor) return name;
  // "HP" + "HP EliteBook 840 G5", "Dell Inc." + "Dell G15 5520": the name says it already.
  const std::string_view vendor_word = first_word(*vendor);
  // A vendor made only of dots or commas leaves an empty word, which must not count as a match.
  // "Acme Corp." with "X5" differs in the first word and gives "Acme Corp. X5".
  if (!vendor_word.empty() && equals_ignoring_ascii_case(vendor_word, first_word(*name))) return name;
  return *vendor + " " + *name;
}

}  // namespace

bool is_dmi_placeholder(std::string_view text) {
  text = sysread::trim(text);
  if (text.empty()) return true;
  // The whole trimmed text has to match: " default STRING " is a placeholder, "Default string 2"
  // is not.
  return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders),
                     [text](std::string_view placeholder) { return equals_ignoring_ascii_case(text, placeholder); });
}

std::optional<std::string> board_name_from(const DmiIdentity& dmi) {
  if (auto board = joined(dmi.board_vendor, dmi.board_name)) return board;
  return joined(dmi.sys_vendor, dmi.product_name);
}

std::optional<std::string> read_board_name(const MachineRoots& roots) { return board_name_from(read_dmi_identity(roots)); }

}  // namespace orbel
