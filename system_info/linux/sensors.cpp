#include "sensors.h"

namespace orbel {

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path&) { return {}; }

}  // namespace orbel
