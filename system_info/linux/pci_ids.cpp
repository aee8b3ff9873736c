#include "pci_ids.h"

#include "hex.h"
#include "text_file.h"

namespace orbel {

namespace {

struct IdLine {
  std::uint16_t id;
  std::string_view name;
};

// "xxxx  Name": four hex digits, blanks, the name. Anything else is not an entry.
std::optional<IdLine> parse_id_line(std::string_view line) {
  const auto id = parse_hex4(line);
  if (!id || line.size() < 5 || (line[4] != ' ' && line[4] != '\t')) return std::nullopt;
  const std::string_view name = sysread::trim(line.substr(5));
  if (name.empty()) return std::nullopt;
  return IdLine{*id, name};
}

}  // namespace

PciIdsNames lookup_pci_ids(std::string_view text, std::uint16_t vendor, std::uint16_t device) {
  PciIdsNames names;
  for (std::string_view line : sysread::Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    if (line.front() != '\t') {
      // A new top-level entry: past our vendor's devices, or the class list ("C 03  ...").
      if (names.vendor) break;
      const auto entry = parse_id_line(line);
      if (entry && entry->id == vendor) names.vendor = std::string(entry->name);
      continue;
    }
    if (!names.vendor || (line.size() > 1 && line[1] == '\t')) continue;  // not ours, or a subsystem line
    const auto entry = parse_id_line(line.substr(1));
    if (entry && entry->id == device) {
      names.device = std::string(entry->name);
      break;
    }
  }
  return names;
}

}  // namespace orbel
