/*
 * Collects temperature readings from the kernel's hwmon chips, or from thermal zones when hwmon
 * yields none, and returns them in a fixed order. Each reader fills Found records, which pair a
 * sensor with its sort fields; read_temperature_sensors sorts them and hands out the sensors
 * alone. The input path stored in a sensor lets reread_temperature refresh that one figure without
 * another walk. list_sensor_folders gives a caller something cheap to compare when deciding
 * whether the walk must be repeated.
 */
#include "sensors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "directory.h"
#include "hwmon.h"
#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace {

using hwmon::is_cpu_chip;
using hwmon::numbered;
using sysread::read_attribute;

std::optional<float> parse_millidegrees(const std::optional<std::string>& text) {
  const auto celsius = hwmon::parse_millidegrees(text);
  return celsius ? std::optional<float>(static_cast<float>(*celsius)) : std::nullopt;
}

// Where a processor chip's reading stands: the package's whole-die figure
// first, so that it is what the temperature command finds.
int cpu_rank(std::string_view label) {
  // A label such as "Package id 0" carries a number, hence the prefix match; Tdie and Tctl must
  // match exactly.
  if (label.starts_with("Package id") || label.starts_with("Physical id") || label == "Tdie") return 0;
  if (label == "Tctl") return 1;
  return 2;
}

// A sensor with the fields that decide its place in the list.
struct Found {
  bool cpu;
  unsigned chip;
  int rank;
  unsigned index;
  TemperatureSensor sensor;

  // Tuples compare field by field and false sorts before true, so !cpu puts processor chips first.
  // Input 1 of processor chip 3 at rank 0 gives (false, 3, 0, 1), ahead of (true, 0, 0, 1) from
  // another chip numbered 0.
  auto key() const { return std::make_tuple(!cpu, chip, rank, index); }
};

std::vector<unsigned> temp_inputs(DIR* dir) { return hwmon::numbered_entries(dir, "temp", "_input"); }

void read_hwmon_chip(int class_fd, const char* entry, unsigned chip_no, const std::string& class_path,
                     std::vector<Found>& out) {
  Directory dir = open_directory_at(class_fd, entry);
  if (!dir) return;
  std::string dir_path = class_path + "/" + entry;
  std::vector<unsigned> indexes = temp_inputs(dir.get());
  if (indexes.empty()) {
    // Some older drivers keep their attributes on the parent device.
    Directory device = open_directory_at(dirfd(dir.get()), "device");
    if (!device) return;
    indexes = temp_inputs(device.get());
    if (indexes.empty()) return;
    // Replacing dir closes the hwmon directory, so the descriptor used for the reads below is
    // taken only after this point. The path grows by the same step, to keep the stored input path
    // pointing at the file really read.
    dir = std::move(device);
    dir_path += "/device";
  }
  const int fd = dirfd(dir.get());
  const std::string chip = hwmon::chip_name(fd, entry);
  const bool cpu = is_cpu_chip(chip);

  for (const unsigned index : indexes) {
    const std::string stem = "temp" + std::to_string(index);
    const std::string input = stem + "_input";
    const auto reading = parse_millidegrees(read_attribute(fd, input));
    if (!reading) continue;

    const std::string own = read_attribute(fd, stem + "_label").value_or("");
    // Other chips get one rank for all inputs, which leaves them in input number order.
    const int rank = cpu ? cpu_rank(own) : 0;
    std::string label;
    if (!own.empty()) {
      label = (cpu ? std::string("CPU") : chip) + " " + own;
    } else {
      // The count covers inputs that gave no reading as well, so a chip with two inputs keeps
      // "temp1" in its label while the other one fails.
      label = indexes.size() == 1 ? chip : chip + " " + stem;
      if (cpu) label = "CPU " + label;
    }

    // A missing or unreadable _crit file leaves the critical value empty and the sensor is still
    // listed.
    out.push_back({cpu, chip_no, rank, index,
                   TemperatureSensor{std::move(label), *reading, parse_millidegrees(read_attribute(fd, stem + "_crit")),
                                     dir_path + "/" + input}});
  }
}

std::vector<Found> read_hwmon(const std::string& sys) {
  std::vector<Found> found;
  const std::string class_path = sys + "/class/hwmon";
  Directory cls = open_directory_at(AT_FDCWD, class_path.c_str());
  if (!cls) return found;
  while (const dirent* e = readdir(cls.get())) {
    // The number comes from the directory name, so "hwmon2" sorts before "hwmon10"; names of
    // another form, "." and ".." among them, are skipped.
    if (const auto n = numbered(e->d_name, "hwmon", ""))
      read_hwmon_chip(dirfd(cls.get()), e->d_name, *n, class_path, found);
  }
  return found;
}

// The zone's "critical" trip point, if it has one.
std::optional<float> zone_critical(int zone_fd) {
  // Trip points are tried from 0 upwards, and the first number without a readable type ends the
  // search.
  for (unsigned trip = 0;; ++trip) {
    const std::string stem = "trip_point_" + std::to_string(trip);
    const auto type = read_attribute(zone_fd, stem + "_type");
    if (!type) return std::nullopt;
    if (*type == "critical") return parse_millidegrees(read_attribute(zone_fd, stem + "_temp"));
  }
}

std::vector<Found> read_thermal_zones(const std::string& sys) {
  std::vector<Found> found;
  const std::string class_path = sys + "/class/thermal";
  Directory cls = open_directory_at(AT_FDCWD, class_path.c_str());
  if (!cls) return found;
  while (const dirent* e = readdir(cls.get())) {
    const auto n = numbered(e->d_name, "thermal_zone", "");
    if (!n) continue;
    Directory zone = open_directory_at(dirfd(cls.get()), e->d_name);
    if (!zone) continue;
    const int fd = dirfd(zone.get());
    const auto reading = parse_millidegrees(read_attribute(fd, "temp"));
    if (!reading) continue;
    std::string type = read_attribute(fd, "type").value_or("");
    if (type.empty()) type = e->d_name;
    const bool cpu = is_cpu_chip(type);
    // A zone has a single reading, so rank and index are 0 and the zone number alone orders zones
    // within the processor and other groups.
    found.push_back({cpu, *n, 0, 0,
                     TemperatureSensor{cpu ? "CPU " + type : type, *reading, zone_critical(fd),
                                       class_path + "/" + e->d_name + "/temp"}});
  }
  return found;
}

}  // namespace

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& sys_root) {
  const std::string sys = sys_root.string();
  std::vector<Found> found = read_hwmon(sys);
  // Thermal zones mostly repeat what hwmon shows; they stand in only where
  // hwmon has nothing (some ARM boards, some virtual machines).
  if (found.empty()) found = read_thermal_zones(sys);
  // readdir promises no order, so the sort is what makes the list come out the same on each walk.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key() < b.key(); });

  std::vector<TemperatureSensor> sensors;
  sensors.reserve(found.size());
  for (Found& f : found) sensors.push_back(std::move(f.sensor));
  return sensors;
}

std::optional<float> reread_temperature(const TemperatureSensor& sensor) {
  // A sensor without a stored path cannot be read again.
  if (sensor.input.empty()) return std::nullopt;
  return parse_millidegrees(read_attribute(AT_FDCWD, sensor.input.c_str()));
}

std::vector<std::string> list_sensor_folders(const std::filesystem::path& sys_root) {
  std::vector<std::string> names;
  for (const char* cls : {"/class/hwmon", "/class/thermal"}) {
    const std::string path = sys_root.string() + cls;
    Directory dir = open_directory_at(AT_FDCWD, path.c_str());
    // A folder that cannot be opened is one state too, distinct from an empty one.
    names.push_back(dir ? cls : std::string(cls) + " (none)");
    if (!dir) continue;
    while (const dirent* e = readdir(dir.get())) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::string(cls) + "/" + e->d_name);
    }
  }
  // Sorted so that two listings of the same folders compare equal whatever order readdir gave.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orbel
