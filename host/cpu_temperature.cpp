/*
 * Answers each temperature request with the error text kNoCpuTemperature, leaving its arguments
 * unread.
 */
#include "cpu_temperature.h"

namespace orbel {

TemperatureResult pick_cpu_temperature(const std::vector<TemperatureSensor>&) { return std::string(kNoCpuTemperature); }

TemperatureResult read_cpu_temperature(const MachineRoots&) { return std::string(kNoCpuTemperature); }

}  // namespace orbel
