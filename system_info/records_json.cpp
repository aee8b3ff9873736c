/*
 * Turns each record into JSON by a run of calls on a JsonWriter, in a fixed key order. The
 * write_json overloads nest: the whole-machine report hands its lists to the vector template in
 * the header, which calls the overload of its element, which in turn calls those of its inner
 * enums and records. A record's overload opens and closes its own object, while the *_members
 * helpers write keys into an object the caller has already opened. Nothing is kept between calls,
 * so the order of calls is the order of the text, and each key() must be followed by exactly one
 * value.
 */
#include "records_json.h"

namespace orbel {

namespace {

// Writes one whole array as a value, so its key must come just before. An empty list gives [] and
// not null. The list template is not used for these because records_json.h declares no write_json
// for a plain string.
void write_strings(JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts) w.string(text);
  w.end_array();
}

// The identity and memory keys appear both in their own reports and inline
// in the whole-machine report.
void identity_members(JsonWriter& w, const IdentityReport& identity) {
  w.field("hostname", identity.hostname);
  w.field("kernel_version", identity.kernel_version);
  w.field("os_version", identity.os_version);
  w.field("name", identity.name);
}

void memory_members(JsonWriter& w, const MemoryReport& memory) {
  w.field("total_memory", memory.total_memory);
  w.field("used_memory", memory.used_memory);
  w.field("total_swap", memory.total_swap);
  w.field("used_swap", memory.used_swap);
}

// The count comes from the same vector as the array, so the two agree: four entries give a
// cpu_count of 4, and none gives an empty array and 0.
void processor_members(JsonWriter& w, const std::vector<ProcessorEntry>& cpus) {
  w.key("cpus");
  write_json(w, cpus);
  // The cast gives the writer the same 64-bit type whatever size_t is on the platform.
  w.field("cpu_count", static_cast<std::uint64_t>(cpus.size()));
}

}  // namespace

// The keys are literals, separate from the member names: renaming a member leaves the JSON as it
// is, while editing a literal changes what readers receive.
void write_json(JsonWriter& w, const ProcessorEntry& cpu) {
  w.begin_object();
  w.field("name", cpu.name);
  w.field("frequency", cpu.frequency);
  w.field("cpu_usage", cpu.cpu_usage);
  w.field("vendor_id", cpu.vendor_id);
  w.field("brand", cpu.brand);
  w.end_object();
}

// Has two shapes, so a reader must accept both: a known kind is a bare string, an unknown one is
// an object with a single key, for instance {"Unknown":7} for an unknown_value of 7.
void write_json(JsonWriter& w, DiskType kind) {
  if (kind.kind == DiskType::Kind::Unknown) {
    w.begin_object();
    w.field("Unknown", kind.unknown_value);
    w.end_object();
  } else {
    w.string(disk_type_text(kind.kind));
  }
}

void write_json(JsonWriter& w, const DiskEntry& disk) {
  w.begin_object();
  w.key("kind");
  write_json(w, disk.kind);
  w.field("name", disk.name);
  w.field("file_system", disk.file_system);
  w.field("mount_point", disk.mount_point);
  w.field("total_space", disk.total_space);
  w.field("available_space", disk.available_space);
  w.field("is_removable", disk.is_removable);
  w.end_object();
}

void write_json(JsonWriter& w, const NetworkEntry& n) {
  w.begin_object();
  w.field("interface_name", n.interface_name);
  w.field("received", n.received);
  w.field("total_received", n.total_received);
  w.field("transmitted", n.transmitted);
  w.field("total_transmitted", n.total_transmitted);
  w.field("packets_received", n.packets_received);
  w.field("total_packets_received", n.total_packets_received);
  w.field("packets_transmitted", n.packets_transmitted);
  w.field("total_packets_transmitted", n.total_packets_transmitted);
  w.field("errors_on_received", n.errors_on_received);
  w.field("total_errors_on_received", n.total_errors_on_received);
  w.field("errors_on_transmitted", n.errors_on_transmitted);
  w.field("total_errors_on_transmitted", n.total_errors_on_transmitted);
  w.key("mac_address");
  w.begin_array();
  // Widened because uint8_t is usually a character type; the bytes come out as decimal numbers, so
  // 0x1a is written as 26.
  for (std::uint8_t byte : n.mac_address) w.number(static_cast<std::uint64_t>(byte));
  w.end_array();
  // Derived from the bytes here so the text can never disagree with them.
  w.field("mac_address_str", mac_address_text(n.mac_address));
  w.end_object();
}

void write_json(JsonWriter& w, const SensorEntry& sensor) {
  w.begin_object();
  w.field("temperature", sensor.temperature);
  w.field("max", sensor.max);
  w.field("critical", sensor.critical);
  w.field("label", sensor.label);
  w.end_object();
}

// Same two shapes as DiskType: a bare string for a known state, and an object such as
// {"Unknown":88} that keeps the code of one that is not.
void write_json(JsonWriter& w, ProcessState state) {
  if (state.kind == ProcessState::Kind::Unknown) {
    w.begin_object();
    w.field("Unknown", state.unknown_code);
    w.end_object();
  } else {
    w.string(process_state_text(state.kind));
  }
}

// When the counters could not be read all four are null, which keeps "not known" apart from a real
// zero: a readable process that wrote nothing gives 0.
void write_json(JsonWriter& w, const ProcessIo& io) {
  const auto known = [&io](std::uint64_t bytes) {
    return io.readable ? std::optional<std::uint64_t>(bytes) : std::nullopt;
  };
  w.begin_object();
  w.field("total_written_bytes", known(io.total_written_bytes));
  w.field("written_bytes", known(io.written_bytes));
  w.field("total_read_bytes", known(io.total_read_bytes));
  w.field("read_bytes", known(io.read_bytes));
  w.end_object();
}

// Members with a shape of their own (lists, status, disk_usage) go through key() and then their
// writer; the rest are written by field() in one step.
void write_json(JsonWriter& w, const ProcessEntry& p) {
  w.begin_object();
  w.field("name", p.name);
  w.key("cmd");
  write_strings(w, p.cmd);
  w.field("exe", p.exe);
  w.field("pid", p.pid);
  w.key("environ");
  write_strings(w, p.environ);
  w.field("cwd", p.cwd);
  w.field("root", p.root);
  w.field("memory", p.memory);
  w.field("virtual_memory", p.virtual_memory);
  w.field("parent", p.parent);
  w.key("status");
  write_json(w, p.status);
  w.field("start_time", p.start_time);
  w.field("run_time", p.run_time);
  w.field("cpu_usage", p.cpu_usage);
  w.key("disk_usage");
  write_json(w, p.disk_usage);
  w.field("user_id", p.user_id);
  w.field("effective_user_id", p.effective_user_id);
  w.field("group_id", p.group_id);
  w.field("effective_group_id", p.effective_group_id);
  w.field("session_id", p.session_id);
  w.end_object();
}

// A plain string in every state, without the object form that DiskType and ProcessState use for
// unknown values.
void write_json(JsonWriter& w, ChargeState state) { w.string(charge_state_text(state)); }

void write_json(JsonWriter& w, CellChemistry chemistry) { w.string(cell_chemistry_text(chemistry)); }

void write_json(JsonWriter& w, const BatteryEntry& b) {
  w.begin_object();
  w.field("state_of_charge", b.state_of_charge);
  w.field("energy", b.energy);
  w.field("energy_full", b.energy_full);
  w.field("energy_full_design", b.energy_full_design);
  w.field("energy_rate", b.energy_rate);
  w.field("voltage", b.voltage);
  w.field("state_of_health", b.state_of_health);
  w.key("state");
  write_json(w, b.state);
  w.key("technology");
  write_json(w, b.technology);
  w.field("temperature_kelin", b.temperature_kelin);
  w.field("temperature_celsius", b.temperature_celsius);
  w.field("temperature_fahrenheit", b.temperature_fahrenheit);
  w.field("cycle_count", b.cycle_count);
  w.field("vendor", b.vendor);
  w.field("model", b.model);
  w.field("serial_number", b.serial_number);
  w.field("time_to_full", b.time_to_full);
  w.field("time_to_empty", b.time_to_empty);
  w.end_object();
}

void write_json(JsonWriter& w, const IdentityReport& identity) {
  w.begin_object();
  identity_members(w, identity);
  w.end_object();
}

void write_json(JsonWriter& w, const MemoryReport& memory) {
  w.begin_object();
  memory_members(w, memory);
  w.end_object();
}

void write_json(JsonWriter& w, const ProcessorReport& report) {
  w.begin_object();
  processor_members(w, report.cpus);
  w.end_object();
}

// Identity and memory are written flat into the outer object, not as nested ones, so "hostname"
// and "total_memory" stand beside "disks". All these keys share one level: a key added to either
// helper must not repeat one used here.
void write_json(JsonWriter& w, const SystemReport& r) {
  w.begin_object();
  identity_members(w, r.identity);
  memory_members(w, r.memory);
  processor_members(w, r.cpus);
  w.key("disks");
  write_json(w, r.disks);
  w.key("networks");
  write_json(w, r.networks);
  w.key("components");
  write_json(w, r.components);
  w.key("processes");
  write_json(w, r.processes);
  w.end_object();
}

}  // namespace orbel
