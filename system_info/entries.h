// Processor, disk, network and battery records as the service answers them,
// plus the memory figures and identity texts the readers produce. Plain data:
// the JSON writer turns these into records; the Linux readers fill them.
// Fields are in record order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

struct ProcessorEntry {
  std::string name;              // "CPU 1", "CPU 2", ... in processor order
  std::uint64_t frequency = 0;   // MHz, read once; 0 when unreadable
  float cpu_usage = 0.0f;        // percent busy over the last sampling interval
  std::string vendor_id;         // the same in every entry
  std::string brand;             // the same in every entry

  bool operator==(const ProcessorEntry&) const = default;
};

// Seek penalty of a volume's device. `Unknown` carries a number, written as
// {"Unknown": value}; the readers use -1 when the device could not be asked.
struct DiskType {
  enum class Kind : std::uint8_t { HDD, SSD, Unknown };

  Kind kind = Kind::Unknown;
  std::int64_t unknown_value = -1;  // meaningful only when kind == Kind::Unknown

  static constexpr DiskType hdd() { return {Kind::HDD, 0}; }
  static constexpr DiskType ssd() { return {Kind::SSD, 0}; }
  static constexpr DiskType unknown(std::int64_t value) { return {Kind::Unknown, value}; }

  bool operator==(const DiskType&) const = default;
};

// For Kind::Unknown this is "Unknown", the key of the object holding the value.
constexpr std::string_view disk_type_text(DiskType::Kind kind) {
  switch (kind) {
    case DiskType::Kind::HDD: return "HDD";
    case DiskType::Kind::SSD: return "SSD";
    case DiskType::Kind::Unknown: return "Unknown";
  }
  return "Unknown";
}

// One mount path of a volume. Texts hold the bytes the kernel gave, which need
// not be UTF-8; the JSON writer deals with that.
struct DiskEntry {
  DiskType kind;
  std::string name;         // volume label; empty when it has none
  std::string file_system;
  std::string mount_point;
  std::uint64_t total_space = 0;      // bytes
  std::uint64_t available_space = 0;  // all free bytes, bytes
  bool is_removable = false;

  bool operator==(const DiskEntry&) const = default;
};

struct NetworkEntry {
  std::string interface_name;
  std::uint64_t received = 0;  // every "since the previous reading" figure is 0:
  std::uint64_t total_received = 0;  // each listing is new
  std::uint64_t transmitted = 0;
  std::uint64_t total_transmitted = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t total_packets_received = 0;
  std::uint64_t packets_transmitted = 0;
  std::uint64_t total_packets_transmitted = 0;
  std::uint64_t errors_on_received = 0;
  std::uint64_t total_errors_on_received = 0;
  std::uint64_t errors_on_transmitted = 0;
  std::uint64_t total_errors_on_transmitted = 0;
  std::array<std::uint8_t, 6> mac_address{};  // six zeros when unknown
  std::string mac_address_str = "00:00:00:00:00:00";

  bool operator==(const NetworkEntry&) const = default;
};

// "aa:bb:cc:dd:ee:ff": lower-case hex, leading zeros kept, always 17 characters.
std::string mac_address_text(const std::array<std::uint8_t, 6>& mac);

enum class ChargeState : std::uint8_t { Unknown, Charging, Discharging, Empty, Full };

constexpr std::string_view charge_state_text(ChargeState state) {
  switch (state) {
    case ChargeState::Unknown: return "Unknown";
    case ChargeState::Charging: return "Charging";
    case ChargeState::Discharging: return "Discharging";
    case ChargeState::Empty: return "Empty";
    case ChargeState::Full: return "Full";
  }
  return "Unknown";
}

enum class CellChemistry : std::uint8_t {
  Unknown,
  LithiumIon,
  LeadAcid,
  LithiumPolymer,
  NickelMetalHydride,
  NickelCadmium,
  NickelZinc,
  LithiumIronPhosphate,
  RechargeableAlkalineManganese,
};

constexpr std::string_view cell_chemistry_text(CellChemistry chemistry) {
  switch (chemistry) {
    case CellChemistry::Unknown: return "Unknown";
    case CellChemistry::LithiumIon: return "LithiumIon";
    case CellChemistry::LeadAcid: return "LeadAcid";
    case CellChemistry::LithiumPolymer: return "LithiumPolymer";
    case CellChemistry::NickelMetalHydride: return "NickelMetalHydride";
    case CellChemistry::NickelCadmium: return "NickelCadmium";
    case CellChemistry::NickelZinc: return "NickelZinc";
    case CellChemistry::LithiumIronPhosphate: return "LithiumIronPhosphate";
    case CellChemistry::RechargeableAlkalineManganese: return "RechargeableAlkalineManganese";
  }
  return "Unknown";
}

// Derived fields (state of charge and health, the two temperatures, the two
// times) come from battery_math.h; the battery reader fills them.
struct BatteryEntry {
  float state_of_charge = 0.0f;     // fraction 0..1
  float energy = 0.0f;              // J
  float energy_full = 0.0f;         // J
  float energy_full_design = 0.0f;  // J
  float energy_rate = 0.0f;         // W
  float voltage = 0.0f;             // V
  float state_of_health = 0.0f;     // fraction 0..1
  ChargeState state = ChargeState::Unknown;
  CellChemistry technology = CellChemistry::Unknown;
  std::optional<float> temperature_kelin;  // the record's key is spelled so
  std::optional<float> temperature_celsius;
  std::optional<float> temperature_fahrenheit;
  std::optional<std::uint32_t> cycle_count;
  std::optional<std::string> vendor;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  std::optional<float> time_to_full;   // s
  std::optional<float> time_to_empty;  // s

  bool operator==(const BatteryEntry&) const = default;
};

// The snapshot's memory, bytes. The paging figures keep their previous values
// when they cannot be read, so the reader updates this in place.
struct MemoryFigures {
  std::uint64_t total = 0;       // installed
  std::uint64_t available = 0;   // available for new allocations
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  // The make-up of what is in use; none where the kernel does not say.
  std::optional<std::uint64_t> cached, buffers, shared;

  // Installed minus available, never wrapping below 0.
  std::uint64_t used() const { return available < total ? total - available : 0; }

  bool operator==(const MemoryFigures&) const = default;
};

// The four identity texts; each null when the system gives none.
struct IdentityTexts {
  std::optional<std::string> hostname;
  std::optional<std::string> kernel_version;
  std::optional<std::string> os_version;
  std::optional<std::string> name;

  bool operator==(const IdentityTexts&) const = default;
};

}  // namespace orbel
