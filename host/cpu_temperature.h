// The host's own "get_cpu_temperature" command.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "machine_roots.h"
#include "temperature_sensor.h"

namespace orbel {

// A reading in degrees Celsius, or the error text for the page.
using TemperatureResult = std::variant<float, std::string>;

inline constexpr const char* kNoCpuTemperature = "No se pudo encontrar la temperatura de la CPU";

// The first sensor whose label contains "cpu" (any case) wins.
TemperatureResult pick_cpu_temperature(const std::vector<TemperatureSensor>& sensors);

// Enumerates the machine's sensors afresh, reads them, and picks as above.
TemperatureResult read_cpu_temperature(const MachineRoots& roots);

}  // namespace orbel
