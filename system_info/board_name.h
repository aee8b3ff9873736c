// The motherboard's name as firmware reports it (DMI), for the specifications view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine_roots.h"

namespace orbel {

// The four DMI texts the name is made from; nullopt where the file is missing.
struct DmiIdentity {
  std::optional<std::string> board_vendor;
  std::optional<std::string> board_name;
  std::optional<std::string> sys_vendor;
  std::optional<std::string> product_name;
};

// Whether firmware left a field at a text that names nothing ("To be filled by
// O.E.M.", "Default string", blank, ...).
bool is_dmi_placeholder(std::string_view text);

// "<board vendor> <board name>"; where the board is not named, "<system vendor>
// <product name>" (laptops and prebuilt machines name the product, not the
// board); else nothing. A vendor the name already starts with is shown once.
std::optional<std::string> board_name_from(const DmiIdentity& dmi);

// board_name_from the machine's DMI identity (read by linux/board.h).
std::optional<std::string> read_board_name(const MachineRoots& roots);

}  // namespace orbel
