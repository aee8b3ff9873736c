// Temperature sensors from /sys/class/hwmon, else /sys/class/thermal.
//
// Labels: sensors of processor chips (coretemp, k10temp, k8temp, zenpower,
// via_cputemp, x86_pkg_temp and every chip or zone whose name starts with
// "cpu") read "CPU <label>", e.g. "CPU Package id 0", "CPU Core 0",
// "CPU Tctl"; unlabelled ones read "CPU <chip>" when the chip has a single
// temperature input, else "CPU <chip> temp<N>". Other chips read
// "<chip> <label>", "<chip>" or "<chip> temp<N>" the same way. A thermal zone
// is labelled by its type ("acpitz"), or "CPU <type>" for a processor zone.
//
// Order: processor chips first, so the first label containing "CPU" is the
// processor's; within a processor chip the package reading (Package id N,
// Physical id N, Tdie) comes first, then Tctl, then the rest. Otherwise chips
// in hwmon number order and inputs in number order (temp2 before temp10).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temperature_sensor.h"

namespace orbel {

// One pass over the sensor directories with one reading per sensor. A sensor
// whose reading is missing or unreadable is left out.
std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& sys_root);

// One sensor's input read again; nothing when it is gone or out of range.
std::optional<float> reread_temperature(const TemperatureSensor& sensor);

// The entries of the hwmon and thermal class folders, sorted: when they change,
// sensors came or went and the list must be walked again.
std::vector<std::string> list_sensor_folders(const std::filesystem::path& sys_root);

}  // namespace orbel
