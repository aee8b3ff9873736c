// Walking /sys/class/hwmon and its chips with plain POSIX calls: the
// temperature, fan and GPU readers run every second or few on the window's
// thread, so no path objects and no stat per entry.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory.h"
#include "folder_listing.h"
#include "text_file.h"

namespace orbel::hwmon {

// "<prefix><digits><suffix>" gives the number; anything else nothing.
std::optional<unsigned> numbered(std::string_view name, std::string_view prefix, std::string_view suffix);

// The N of every "<prefix>N<suffix>" entry of a directory, in number order
// (temp2 before temp10).
std::vector<unsigned> numbered_entries(DIR* dir, std::string_view prefix, std::string_view suffix);

// Chips that measure the processor itself (coretemp, k10temp, ...).
bool is_cpu_chip(std::string_view chip);

// Millidegrees Celsius as the kernel writes them ("45500"); nothing for
// text that is not a whole number or lies outside what a sensor can meet.
std::optional<double> parse_millidegrees(const std::optional<std::string>& text);

// A whole number of the kernel's unit (RPM, µW, MHz, bytes); nothing for
// anything else.
std::optional<std::uint64_t> parse_count(const std::optional<std::string>& text);

struct Fan {
  unsigned index;
  std::string label;  // empty when the chip names none
  double rpm;
  std::optional<double> max_rpm;
};

// The fans of a chip whose speed reads, in number order.
std::vector<Fan> read_fans(int chip_fd);

// A chip's name: its "name" attribute, else the directory's own name.
std::string chip_name(int chip_fd, const char* entry);

struct FanChip {
  unsigned number;     // N of "hwmonN"
  std::string entry;   // "hwmon3"
  std::string name;    // chip_name
  std::vector<Fan> fans;
};

// The chips of `listing` (the entries of the hwmon class folder at
// `class_path`) that have a fan whose speed reads, in hwmon number order.
std::vector<FanChip> fan_chips(const std::string& class_path, const FolderListing& listing);

}  // namespace orbel::hwmon
