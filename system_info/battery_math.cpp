#include "battery_math.h"

#include <limits>

namespace orbel {

namespace {

// Unlike std::clamp this is written out so a NaN passes through unchanged
// rather than depending on comparison order.
float clamp_fraction(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// A share of nothing is unknown, not full: x / 0 would clamp to 1.
float fraction_of(float part, float whole) {
  if (!(whole > 0.0f)) return std::numeric_limits<float>::quiet_NaN();
  return clamp_fraction(part / whole);
}

}  // namespace

float state_of_charge(float energy, float energy_full) { return fraction_of(energy, energy_full); }

float state_of_health(float energy_full, float energy_full_design) {
  return fraction_of(energy_full, energy_full_design);
}

std::optional<float> kelvin_to_celsius(std::optional<float> kelvin) {
  if (!kelvin) return std::nullopt;
  return *kelvin - 273.15f;
}

std::optional<float> kelvin_to_fahrenheit(std::optional<float> kelvin) {
  if (!kelvin) return std::nullopt;
  return 1.8f * *kelvin - 459.67f;
}

std::optional<float> time_to_full(ChargeState state, float energy, float energy_full, float rate) {
  if (state != ChargeState::Charging || rate == 0.0f) return std::nullopt;
  const float missing = energy_full - energy;
  if (!(missing >= 0.0f)) return std::nullopt;
  const float seconds = missing / rate;
  // Written so that a NaN fails too.
  if (!(seconds <= kMaxTimeToFull)) return std::nullopt;
  return seconds;
}

std::optional<float> time_to_empty(ChargeState state, float energy, float rate) {
  if (state != ChargeState::Discharging || rate == 0.0f) return std::nullopt;
  const float seconds = energy / rate;
  if (!(seconds <= kMaxTimeToEmpty)) return std::nullopt;
  return seconds;
}

void fill_derived(BatteryEntry& e) {
  e.state_of_charge = state_of_charge(e.energy, e.energy_full);
  e.state_of_health = state_of_health(e.energy_full, e.energy_full_design);
  e.temperature_celsius = kelvin_to_celsius(e.temperature_kelin);
  e.temperature_fahrenheit = kelvin_to_fahrenheit(e.temperature_kelin);
  e.time_to_full = time_to_full(e.state, e.energy, e.energy_full, e.energy_rate);
  e.time_to_empty = time_to_empty(e.state, e.energy, e.energy_rate);
}

}  // namespace orbel
