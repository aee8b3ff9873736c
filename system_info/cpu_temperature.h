// The host's own "get_cpu_temperature" command.
#pragma once

#include <mutex>
#include <optional>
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

// Full Unicode lower-casing ("\u0130" becomes "i\u0307"); what is not UTF-8
// is repaired first (utf8_lossy), since sensor labels come from drivers unchecked.
std::string lower_label(std::string_view label);

// The processor's sensor: the first whose lower-cased label contains "cpu";
// null when none does.
const TemperatureSensor* pick_cpu_sensor(const std::vector<TemperatureSensor>& sensors);

// Enumerates the machine's sensors afresh, reads them, and picks as above.
TemperatureResult read_cpu_temperature(const MachineRoots& roots);

// read_cpu_temperature for a caller that asks every few seconds: the sensors
// are found once and only the chosen one is read again. The list is walked
// again when the hwmon or thermal folders change or when that read fails, so
// the answers are those of a fresh walk. Safe to call from any thread.
class CpuTemperatureReader {
 public:
  explicit CpuTemperatureReader(MachineRoots roots) : roots_(std::move(roots)) {}

  TemperatureResult read();

 private:
  TemperatureResult walk();

  std::mutex mutex_;
  MachineRoots roots_;
  bool walked_ = false;
  std::vector<std::string> folders_;
  std::optional<TemperatureSensor> chosen_;  // nothing: the walk found no processor sensor
};

}  // namespace orbel
