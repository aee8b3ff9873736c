// The host's own "get_cpu_temperature" command.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine_roots.h"
#include "temperature_sensor.h"

namespace orbel {

// A reading in degrees Celsius, or the error text for the page.
using TemperatureResult = std::variant<float, std::string>;

inline constexpr const char* kNoCpuTemperature = "No se pudo encontrar la temperatura de la CPU";

// Full Unicode lower-casing ("\u0130" becomes "i\u0307"); bytes that are not
// UTF-8 become U+FFFD first, since sensor labels come from drivers unchecked.
std::string lower_label(std::string_view label);

// The first sensor whose lower-cased label contains "cpu" wins.
TemperatureResult pick_cpu_temperature(const std::vector<TemperatureSensor>& sensors);

// Enumerates the machine's sensors afresh, reads them, and picks as above.
TemperatureResult read_cpu_temperature(const MachineRoots& roots);

}  // namespace orbel
