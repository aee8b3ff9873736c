// Temperature sensors from /sys/class/hwmon, else /sys/class/thermal.
#pragma once

#include <filesystem>
#include <vector>

#include "temperature_sensor.h"

namespace orbel {

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& sys_root);

}  // namespace orbel
