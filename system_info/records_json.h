// JSON of the system-information records: compact, keys in record order,
// every key present (null where a value is absent), 32-bit decimals widened
// and written shortest, non-finite decimals as null.
#pragma once

#include <string>
#include <vector>

#include "json_writer.h"
#include "records.h"

namespace orbel {

void write_json(JsonWriter& w, const ProcessorEntry& cpu);
void write_json(JsonWriter& w, DiskType kind);
void write_json(JsonWriter& w, const DiskEntry& disk);
void write_json(JsonWriter& w, const NetworkEntry& network);
void write_json(JsonWriter& w, const SensorEntry& sensor);
void write_json(JsonWriter& w, ProcessState state);
void write_json(JsonWriter& w, const ProcessIo& io);
void write_json(JsonWriter& w, const ProcessEntry& process);
void write_json(JsonWriter& w, ChargeState state);
void write_json(JsonWriter& w, CellChemistry chemistry);
void write_json(JsonWriter& w, const BatteryEntry& battery);
void write_json(JsonWriter& w, const IdentityReport& identity);
void write_json(JsonWriter& w, const MemoryReport& memory);
void write_json(JsonWriter& w, const ProcessorReport& report);
void write_json(JsonWriter& w, const SystemReport& report);

template <typename T>
void write_json(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_json(w, item);
  w.end_array();
}

// The compact JSON text of one record or list.
template <typename T>
std::string to_json(const T& value) {
  std::string out;
  JsonWriter w(out);
  write_json(w, value);
  return out;
}

}  // namespace orbel
