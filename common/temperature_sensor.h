// One temperature sensor as the machine reports it.
#pragma once

#include <optional>
#include <string>

namespace orbel {

struct TemperatureSensor {
  std::string label;
  float temperature = 0.0f;  // degrees Celsius
  std::optional<float> critical;
  // The file the reading came from, so a later refresh can read it again;
  // empty when the sensor cannot be re-read.
  std::string input;
};

}  // namespace orbel
