#include "pci_ids.h"

#include "hex.h"
#include "text_file.h"

namespace orbel {

namespace {

std::optional<std::uint16_t> hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  const auto value = parse_hex(text.substr(0, 4), 4);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

struct IdLine {
  std::uint16_t id;
  std::string_view name;
};

// "xxxx  Name": four hex digits, blanks, the name. Anything else is not an entry.
std::optional<IdLine> parse_id_line(std::string_view line) {
  const auto id = hex4(line);
  if (!id || line.size() < 5 || (line[4] != ' ' && line[4] != '\t')) return std::nullopt;
  std::string_view name = line.substr(5);
  const std::size_t start = name.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  name.remove_prefix(start);
  name.remove_suffix(name.size() - (name.find_last_not_of(" \t") + 1));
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
