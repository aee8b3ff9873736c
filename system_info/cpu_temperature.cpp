#include "cpu_temperature.h"

#include <glib.h>

#include <memory>

#include "sensors.h"

namespace orbel {

namespace {
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;
}  // namespace

std::string lower_label(std::string_view label) {
  if (label.empty()) return {};  // an empty view may have no data pointer at all
  const GText valid(g_utf8_make_valid(label.data(), static_cast<gssize>(label.size())));
  const GText lower(g_utf8_strdown(valid.get(), -1));
  return std::string(lower.get());
}

TemperatureResult pick_cpu_temperature(const std::vector<TemperatureSensor>& sensors) {
  for (const TemperatureSensor& sensor : sensors) {
    if (lower_label(sensor.label).find("cpu") != std::string::npos) return sensor.temperature;
  }
  return std::string(kNoCpuTemperature);
}

TemperatureResult read_cpu_temperature(const MachineRoots& roots) {
  std::vector<TemperatureSensor> sensors = read_temperature_sensors(roots.sys);
  // The answer is a reading taken after the list was built.
  refresh_temperature_sensors(sensors);
  return pick_cpu_temperature(sensors);
}

}  // namespace orbel
