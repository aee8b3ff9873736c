// Arbitrary power-supply uevent text: a battery with bounded derived figures,
// or none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "batteries.h"
#include "battery_math.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto properties = orbel::parse_power_supply_uevent(text);
  // Most inputs never name a battery; make every second one do so.
  if (size % 2 == 0) properties.emplace("type", "Battery");
  const auto battery = orbel::battery_from_properties(properties);
  if (!battery) return 0;
  const auto fraction = [](float f) { return std::isnan(f) || (f >= 0.0f && f <= 1.0f); };
  if (!fraction(battery->state_of_charge) || !fraction(battery->state_of_health)) std::abort();
  if (battery->time_to_full && !(*battery->time_to_full <= orbel::kMaxTimeToFull)) std::abort();
  if (battery->time_to_empty && !(*battery->time_to_empty <= orbel::kMaxTimeToEmpty)) std::abort();
  if (battery->energy_rate < 0.0f || battery->voltage < 0.0f) std::abort();
  return 0;
}
