// The battery listing from <sys>/class/power_supply/*.
//
//   BatteryListing list_batteries(const MachineRoots& roots);
//   PowerSupplyProperties parse_power_supply_uevent(std::string_view text);   // pure
//   std::optional<BatteryEntry> battery_from_properties(const PowerSupplyProperties&);  // pure
//
// A supply is listed when its type is "Battery", its scope is not "Device"
// (a mouse's or headset's battery) and it is not marked absent (present=0).
// Figures: energy_* (µWh) or else charge_* (µAh) × voltage_now, as joules;
// rate from power_now (µW) or else |current_now| (µA) × voltage_now, as watts;
// voltage_now (µV) as volts; status → ChargeState ("Not charging" is
// Unknown); technology → CellChemistry; temp (tenths of °C) → kelvin;
// cycle_count; manufacturer, model_name, serial_number (null when empty).
// Derived fields from battery_math.h. Supplies in name order.
// A missing power_supply folder means a machine without any: an empty list.
// A folder that exists but cannot be read is the error answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "entries.h"
#include "machine_roots.h"

namespace orbel {

// Attribute name in lower case, as its sysfs file is named ("energy_now") → value.
using PowerSupplyProperties = std::map<std::string, std::string>;

struct BatteryError {
  std::string message;
  bool operator==(const BatteryError&) const = default;
};

using BatteryListing = std::variant<std::vector<BatteryEntry>, BatteryError>;

BatteryListing list_batteries(const MachineRoots& roots);

// The same listing with each supply's folder name ("BAT0").
struct NamedBattery {
  std::string supply;
  BatteryEntry battery;
};
using NamedBatteryListing = std::variant<std::vector<NamedBattery>, BatteryError>;
NamedBatteryListing list_named_batteries(const MachineRoots& roots);

// "POWER_SUPPLY_ENERGY_NOW=41280000" lines → {"energy_now": "41280000"};
// other lines are ignored, the first line of a key wins.
PowerSupplyProperties parse_power_supply_uevent(std::string_view text);

// nullopt when the properties do not describe a system battery.
std::optional<BatteryEntry> battery_from_properties(const PowerSupplyProperties& properties);

ChargeState charge_state_from_status(std::string_view status);
CellChemistry chemistry_from_technology(std::string_view technology);

}  // namespace orbel
