/*
 * Finds the fans of a machine's hwmon chips and parses the texts their attributes give. Entry
 * names are matched for their number, each chip folder is opened relative to the class folder, and
 * its attributes are read relative to the chip's own descriptor. The parsers take an optional
 * text, so an attribute that cannot be read and one that makes no sense both end as an empty
 * figure. No state is kept between calls.
 */
#include "hwmon.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "machine_file.h"
#include "physical_range.h"
#include "text_file.h"

namespace orbel::hwmon {

std::optional<unsigned> numbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length test asks for at least one character between prefix and suffix and keeps the two
  // from overlapping: "fan_input" with "fan" and "_input" has 9 characters, not more than 3 + 6,
  // and is refused.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  unsigned n = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole middle part must be digits: "fan1_x_input" leaves "1_x", where parsing stops after
  // the 1, so it is refused. A number too large for unsigned is refused as well.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::vector<unsigned> numbered_entries(DIR* dir, std::string_view prefix, std::string_view suffix) {
  std::vector<unsigned> indexes;
  // The stream may already have been read to its end by an earlier call, which would make this one
  // find nothing.
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    if (const auto n = numbered(e->d_name, prefix, suffix)) indexes.push_back(*n);
  }
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

bool is_cpu_chip(std::string_view chip) {
  static constexpr std::array<std::string_view, 6> kChips = {"coretemp", "k10temp",     "k8temp",
                                                             "zenpower", "via_cputemp", "x86_pkg_temp"};
  // Names starting with "cpu" pass whatever follows, such as "cpu_thermal"; the listed names must
  // match in full.
  return chip.starts_with("cpu") || std::find(kChips.begin(), kChips.end(), chip) != kChips.end();
}

std::optional<double> parse_millidegrees(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto milli = sysread::parse_i64(*text);
  // Outside what any sensor can meet is a broken reading, not a temperature.
  if (!milli || *milli < kMinMillidegrees || *milli > kMaxMillidegrees) return std::nullopt;
  return static_cast<double>(*milli) / 1000.0;
}

std::optional<std::uint64_t> parse_count(const std::optional<std::string>& text) {
  return text ? sysread::parse_u64(*text) : std::nullopt;
}

std::vector<Fan> read_fans(int chip_fd) {
  std::vector<Fan> fans;
  Directory dir = open_directory_at(chip_fd, ".");
  if (!dir) return fans;
  for (const unsigned index : numbered_entries(dir.get(), "fan", "_input")) {
    const std::string stem = "fan" + std::to_string(index);
    const auto rpm = parse_count(sysread::read_attribute(chip_fd, stem + "_input"));
    // A speed of 0 is kept, since a stopped fan is still a reading; a fan whose speed is missing
    // or beyond kMaxRpm is left out altogether.
    if (!rpm || *rpm > kMaxRpm) continue;
    const auto max = parse_count(sysread::read_attribute(chip_fd, stem + "_max"));
    // A maximum of 0 is a driver that does not know it.
    const bool max_known = max && *max > 0 && *max <= kMaxRpm;
    fans.push_back({index, sysread::read_attribute(chip_fd, stem + "_label").value_or(""), static_cast<double>(*rpm),
                    max_known ? std::optional<double>(static_cast<double>(*max)) : std::nullopt});
  }
  return fans;
}

std::string chip_name(int chip_fd, const char* entry) {
  std::string chip = sysread::read_attribute(chip_fd, "name").value_or("");
  return chip.empty() ? std::string(entry) : chip;
}

std::vector<FanChip> fan_chips(const std::string& class_path, const FolderListing& listing) {
  std::vector<FanChip> chips;
  Directory cls = open_directory_at(AT_FDCWD, class_path.c_str());
  if (!cls) return chips;
  for (const FolderEntry& e : listing.entries) {
    const auto n = numbered(e.name, "hwmon", "");
    if (!n) continue;
    Directory chip = open_directory_at(dirfd(cls.get()), e.name.c_str());
    if (!chip) continue;
    std::vector<Fan> fans = read_fans(dirfd(chip.get()));
    if (!fans.empty()) chips.push_back({*n, e.name, chip_name(dirfd(chip.get()), e.name.c_str()), std::move(fans)});
  }
  // The listing's order is not relied on, and comparing numbers puts hwmon2 before hwmon10, which
  // comparing names would not.
  std::sort(chips.begin(), chips.end(), [](const FanChip& a, const FanChip& b) { return a.number < b.number; });
  return chips;
}

}  // namespace orbel::hwmon
