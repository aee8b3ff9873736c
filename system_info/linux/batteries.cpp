/*
 * Turns the kernel's power supply folders into battery entries in joules, watts, volts and kelvin.
 * Data takes one path: a folder's uevent text becomes a property map, separate attribute files
 * fill the gaps, and battery_from_properties either rejects the map or converts it. Both public
 * listings share that walk, the plain one dropping the folder names at the end. Apart from the
 * folder reading, the functions work on their arguments alone and keep no state between calls.
 */
#include "batteries.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "ascii.h"
#include "battery_math.h"
#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "POWER_SUPPLY_";

// Attributes the entry is built from; read from their own files when the
// uevent file does not carry them (older kernels leave out type and scope).
constexpr std::string_view kAttributes[] = {
    "type",         "scope",       "present",      "status",         "technology",
    "energy_now",   "energy_full", "energy_full_design", "charge_now", "charge_full",
    "charge_full_design", "voltage_now", "voltage_min_design", "power_now", "current_now",
    "temp",         "cycle_count", "manufacturer", "model_name",     "serial_number", "capacity"};

// An absent key gives nullopt while a present but blank one gives an empty string; callers that
// must not tell the two apart use nonempty instead.
std::optional<std::string> text_of(const PowerSupplyProperties& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end()) return std::nullopt;
  return std::string(sysread::trim(it->second));
}

// Parsing is signed because a driver may report a negative rate. Text that parse_i64 rejects
// counts as absent, so the caller moves on to its next source rather than using a false zero.
std::optional<double> number_of(const PowerSupplyProperties& p, const char* key) {
  const auto text = text_of(p, key);
  if (!text) return std::nullopt;
  const auto value = sysread::parse_i64(*text);
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

std::optional<std::string> nonempty(const PowerSupplyProperties& p, const char* key) {
  auto text = text_of(p, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The charge as a fraction: a ratio of like counters (it needs no voltage),
// else the energies as converted, else the driver's own percentage; unknown
// (not a number) when none gives a figure.
float charge_fraction(const PowerSupplyProperties& p, const BatteryEntry& e) {
  // Both counters must be there; otherwise NaN hands the choice to the next candidate. The unit
  // cancels out, so 3000000 of 4000000 is the same share in µAh as in µWh.
  const auto ratio = [&](const char* now_key, const char* full_key) {
    const auto now = number_of(p, now_key);
    const auto full = number_of(p, full_key);
    return now && full ? state_of_charge(static_cast<float>(*now), static_cast<float>(*full))
                       : std::numeric_limits<float>::quiet_NaN();
  };
  const auto percent = number_of(p, "capacity");
  const float capacity =
      percent ? state_of_charge(static_cast<float>(*percent), 100.0f) : std::numeric_limits<float>::quiet_NaN();
  // The order of the list is the order of preference. Candidates are tested with isnan because NaN
  // compares unequal even to itself, so an equality test would never find it.
  for (const float candidate : {ratio("energy_now", "energy_full"), ratio("charge_now", "charge_full"),
                                state_of_charge(e.energy, e.energy_full), capacity}) {
    if (!std::isnan(candidate)) return candidate;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

PowerSupplyProperties parse_power_supply_uevent(std::string_view text) {
  PowerSupplyProperties properties;
  for (const std::string_view line : sysread::Lines(text)) {
    if (!line.starts_with(kPrefix)) continue;
    const auto equals = line.find('=');
    // An equals sign right after the prefix would give an empty attribute name, so such a line is
    // dropped.
    if (equals == std::string_view::npos || equals == kPrefix.size()) continue;
    // Keys are lowered to match the sysfs file names, which lets the listing look for missing ones
    // under the same spelling. emplace leaves an existing key untouched.
    properties.emplace(ascii_lowered(line.substr(kPrefix.size(), equals - kPrefix.size())), std::string(line.substr(equals + 1)));
  }
  return properties;
}

ChargeState charge_state_from_status(std::string_view status) {
  if (status == "Charging") return ChargeState::Charging;
  if (status == "Discharging") return ChargeState::Discharging;
  if (status == "Full") return ChargeState::Full;
  if (status == "Empty") return ChargeState::Empty;
  return ChargeState::Unknown;
}

CellChemistry chemistry_from_technology(std::string_view technology) {
  if (technology == "Li-ion") return CellChemistry::LithiumIon;
  if (technology == "Li-poly") return CellChemistry::LithiumPolymer;
  if (technology == "LiFe") return CellChemistry::LithiumIronPhosphate;
  if (technology == "NiMH") return CellChemistry::NickelMetalHydride;
  if (technology == "NiCd") return CellChemistry::NickelCadmium;
  return CellChemistry::Unknown;
}

std::optional<BatteryEntry> battery_from_properties(const PowerSupplyProperties& p) {
  // Comparing an optional with text treats absence as "not equal". A supply without a type is
  // therefore rejected, while one without scope or present passes the next two tests.
  if (text_of(p, "type") != "Battery") return std::nullopt;
  if (text_of(p, "scope") == "Device") return std::nullopt;
  if (text_of(p, "present") == "0") return std::nullopt;

  BatteryEntry e;
  const double volts_now = std::fabs(number_of(p, "voltage_now").value_or(0)) / 1e6;
  const double volts_design = std::fabs(number_of(p, "voltage_min_design").value_or(0)) / 1e6;
  // Charge counters need a voltage to become energy; without a present
  // reading the design voltage is the best there is.
  const double volts = volts_now > 0 ? volts_now : volts_design;
  // The entry shows the measured voltage, 0 when there is none; the design voltage stands in for
  // conversions and is not reported as a reading.
  e.voltage = static_cast<float>(volts_now);

  // µWh → J is × 3.6 × 10⁻³; µAh × V likewise.
  const auto energy = [&](const char* energy_key, const char* charge_key) -> float {
    // An energy counter wins because it needs no voltage: 41280000 µWh × 0.0036 is 148608 J. From
    // charge, 4000000 µAh at 11.4 V gives 164160 J. With neither counter, or a charge but no
    // voltage at all, the result is 0.
    if (const auto uwh = number_of(p, energy_key)) return static_cast<float>(*uwh * 0.0036);
    if (const auto uah = number_of(p, charge_key)) return static_cast<float>(*uah * volts * 0.0036);
    return 0.0f;
  };
  e.energy = energy("energy_now", "charge_now");
  e.energy_full = energy("energy_full", "charge_full");
  e.energy_full_design = energy("energy_full_design", "charge_full_design");

  // Some drivers sign the rate by direction; the state says which way it goes.
  if (const auto uw = number_of(p, "power_now")) {
    e.energy_rate = static_cast<float>(std::fabs(*uw) / 1e6);
  } else if (const auto ua = number_of(p, "current_now")) {
    // Microamperes become amperes before the voltage turns them into watts: -1500000 µA at 12 V is
    // 18 W.
    e.energy_rate = static_cast<float>(std::fabs(*ua) / 1e6 * volts);
  }

  e.state = charge_state_from_status(text_of(p, "status").value_or(""));
  e.technology = chemistry_from_technology(text_of(p, "technology").value_or(""));
  if (const auto tenths = number_of(p, "temp")) {
    // A reading of 312 means 31.2 °C and is stored as 304.35 K.
    e.temperature_kelin = static_cast<float>(*tenths / 10.0 + 273.15);
  }
  // The range is checked before the cast, since converting a double that the integer type cannot
  // hold is undefined. A count outside it leaves the field as it was.
  if (const auto cycles = number_of(p, "cycle_count");
      cycles && *cycles >= 0 && *cycles <= std::numeric_limits<std::uint32_t>::max()) {
    e.cycle_count = static_cast<std::uint32_t>(*cycles);
  }
  e.vendor = nonempty(p, "manufacturer");
  e.model = nonempty(p, "model_name");
  e.serial_number = nonempty(p, "serial_number");
  fill_derived(e);
  // Set after fill_derived so that this choice of source is what the entry ends up with. It also
  // needs the energies above, which serve as the third candidate.
  e.state_of_charge = charge_fraction(p, e);
  return e;
}

NamedBatteryListing list_named_batteries(const MachineRoots& roots) {
  const fs::path folder = roots.sys / "class/power_supply";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // This test must come before the general error test below, which would turn a machine without
  // the folder into a failure.
  if (ec == std::errc::no_such_file_or_directory) return std::vector<NamedBattery>{};
  std::vector<fs::path> supplies;
  // The error code is checked before the iterator on each round, so a failed step ends the loop
  // and is reported below instead of passing a partial list off as complete.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) supplies.push_back(it->path());
  if (ec) return BatteryError{"cannot read the power supply folder: " + ec.message()};
  // Directory iteration has no defined order. Sorting compares text, so BAT10 comes before BAT2.
  std::sort(supplies.begin(), supplies.end());

  std::vector<NamedBattery> batteries;
  for (const auto& dir : supplies) {
    // An unreadable uevent is not an error: the map starts empty and the attribute files below can
    // still supply everything.
    const auto uevent = read_machine_file(dir / "uevent", kAttributeLimit);
    PowerSupplyProperties properties = uevent ? parse_power_supply_uevent(*uevent) : PowerSupplyProperties{};
    for (std::string_view attribute : kAttributes) {
      std::string key(attribute);
      // A key from uevent is kept even when its value is blank; its file is then not read.
      if (properties.count(key) != 0) continue;
      if (auto value = sysread::read_attribute(dir / key)) properties.emplace(std::move(key), std::move(*value));
    }
    if (auto battery = battery_from_properties(properties)) {
      batteries.push_back({dir.filename().string(), std::move(*battery)});
    }
  }
  return batteries;
}

BatteryListing list_batteries(const MachineRoots& roots) {
  NamedBatteryListing named = list_named_batteries(roots);
  // get_if gives null when the variant holds the list, so past this line the std::get below cannot
  // throw.
  if (auto* error = std::get_if<BatteryError>(&named)) return std::move(*error);
  std::vector<BatteryEntry> batteries;
  for (NamedBattery& b : std::get<std::vector<NamedBattery>>(named)) batteries.push_back(std::move(b.battery));
  return batteries;
}

}  // namespace orbel
