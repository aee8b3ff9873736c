// Values derived from a battery's own figures, all in 32-bit floating point:
// E stored energy, F full energy, D design energy (J), R rate (W).
//
//   state_of_charge(E, F)       E / F clamped to 0..1; not a number when F ≤ 0
//   state_of_health(F, D)       F / D clamped to 0..1; not a number when D ≤ 0
//   kelvin_to_celsius(K)        K − 273.15, null when K is null
//   kelvin_to_fahrenheit(K)     1.8 × K − 459.67, null when K is null
//   time_to_full(state, E, F, R)   (F − E) / R s while Charging, R ≠ 0, F − E ≥ 0,
//                                  and the result at most 10 hours; else null
//   time_to_empty(state, E, R)     E / R s while Discharging, R ≠ 0, and the
//                                  result at most 10 days; else null
//   fill_derived(entry)         sets the derived fields of a BatteryEntry from
//                               its energy, energy_full(_design), energy_rate,
//                               state and temperature_kelin
// A quotient that is not a number (0 / 0) stays so; the JSON writer makes it null.
#pragma once

#include <optional>

#include "entries.h"

namespace orbel {

inline constexpr float kMaxTimeToFull = 36000.0f;    // 10 hours
inline constexpr float kMaxTimeToEmpty = 864000.0f;  // 10 days

float state_of_charge(float energy, float energy_full);
float state_of_health(float energy_full, float energy_full_design);
std::optional<float> kelvin_to_celsius(std::optional<float> kelvin);
std::optional<float> kelvin_to_fahrenheit(std::optional<float> kelvin);
std::optional<float> time_to_full(ChargeState state, float energy, float energy_full, float rate);
std::optional<float> time_to_empty(ChargeState state, float energy, float rate);

void fill_derived(BatteryEntry& entry);

}  // namespace orbel
