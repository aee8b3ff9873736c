#include "cpu_temperature.h"

#include <glib.h>

#include <memory>

#include "sensors.h"
#include "utf8.h"

namespace orbel {

namespace {
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;
}  // namespace

std::string lower_label(std::string_view label) {
  std::string valid = utf8_lossy(label);
  // A NUL is no letter: it must neither end the label nor join the letters around it.
  for (std::size_t at = valid.find('\0'); at != std::string::npos; at = valid.find('\0', at)) {
    valid.replace(at, 1, kReplacementCharacter);
  }
  const GText lower(g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size())));
  return std::string(lower.get());
}

const TemperatureSensor* pick_cpu_sensor(const std::vector<TemperatureSensor>& sensors) {
  for (const TemperatureSensor& sensor : sensors) {
    if (lower_label(sensor.label).find("cpu") != std::string::npos) return &sensor;
  }
  return nullptr;
}

TemperatureResult read_cpu_temperature(const MachineRoots& roots) { return CpuTemperatureReader(roots).read(); }

TemperatureResult CpuTemperatureReader::read() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> folders = list_sensor_folders(roots_.sys);
  if (!walked_ || folders != folders_) {
    folders_ = std::move(folders);
    return walk();
  }
  if (!chosen_) return std::string(kNoCpuTemperature);
  const std::optional<float> reading = reread_temperature(*chosen_);
  // Gone or broken: what a fresh walk finds now is the answer.
  if (!reading) return walk();
  chosen_->temperature = *reading;
  return *reading;
}

TemperatureResult CpuTemperatureReader::walk() {
  walked_ = true;
  // The walk reads every sensor once; that reading is the answer.
  const std::vector<TemperatureSensor> sensors = read_temperature_sensors(roots_.sys);
  const TemperatureSensor* sensor = pick_cpu_sensor(sensors);
  chosen_ = sensor ? std::optional<TemperatureSensor>(*sensor) : std::nullopt;
  if (!chosen_) return std::string(kNoCpuTemperature);
  return chosen_->temperature;
}

}  // namespace orbel
