// The records the system-information service answers. The entry records
// (processors, disks, networks, batteries, processes) come from their own
// headers; this adds the reports built from several figures and the sensor
// entry. Plain data, fields in record order; records_json.h writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entries.h"
#include "process_entry.h"
#include "temperature_sensor.h"

namespace orbel {

// One temperature sensor of a listing. Every listing is new, so `max` is the
// reading itself.
struct SensorEntry {
  float temperature = 0.0f;  // degrees Celsius
  float max = 0.0f;
  std::optional<float> critical;
  std::string label;

  static SensorEntry from(const TemperatureSensor& sensor) {
    return {sensor.temperature, sensor.temperature, sensor.critical, sensor.label};
  }

  bool operator==(const SensorEntry&) const = default;
};

// Answer of "static_info": hostname, kernel_version, os_version, name.
using IdentityReport = IdentityTexts;

// Answer of "memory_info", bytes.
struct MemoryReport {
  std::uint64_t total_memory = 0;
  std::uint64_t used_memory = 0;
  std::uint64_t total_swap = 0;
  std::uint64_t used_swap = 0;

  bool operator==(const MemoryReport&) const = default;
};

// Answer of "cpu_info". cpu_count is written as the length of `cpus`.
struct ProcessorReport {
  std::vector<ProcessorEntry> cpus;

  bool operator==(const ProcessorReport&) const = default;
};

// Answer of "all_sys_info": the whole machine.
struct SystemReport {
  IdentityReport identity;  // hostname, kernel_version, os_version, name
  MemoryReport memory;      // total_memory, used_memory, total_swap, used_swap
  std::vector<ProcessorEntry> cpus;  // cpu_count is its length
  std::vector<DiskEntry> disks;
  std::vector<NetworkEntry> networks;
  std::vector<SensorEntry> components;
  std::vector<ProcessEntry> processes;

  bool operator==(const SystemReport&) const = default;
};

}  // namespace orbel
