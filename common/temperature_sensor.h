// One temperature sensor as the machine reports it.
#pragma once

#include <optional>
#include <string>

namespace orbel {

struct TemperatureSensor {
  std::string label;
  float temperature = 0.0f;  // degrees Celsius
  std::optional<float> critical;
};

}  // namespace orbel
