#include "records_json.h"

namespace orbel {

namespace {

void write_strings(JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts) w.string(text);
  w.end_array();
}

// The identity and memory keys appear both in their own reports and inline
// in the whole-machine report.
void identity_members(JsonWriter& w, const IdentityReport& identity) {
  w.key("hostname");
  w.optional(identity.hostname);
  w.key("kernel_version");
  w.optional(identity.kernel_version);
  w.key("os_version");
  w.optional(identity.os_version);
  w.key("name");
  w.optional(identity.name);
}

void memory_members(JsonWriter& w, const MemoryReport& memory) {
  w.key("total_memory");
  w.number(memory.total_memory);
  w.key("used_memory");
  w.number(memory.used_memory);
  w.key("total_swap");
  w.number(memory.total_swap);
  w.key("used_swap");
  w.number(memory.used_swap);
}

void processor_members(JsonWriter& w, const std::vector<ProcessorEntry>& cpus) {
  w.key("cpus");
  write_json(w, cpus);
  w.key("cpu_count");
  w.number(static_cast<std::uint64_t>(cpus.size()));
}

}  // namespace

void write_json(JsonWriter& w, const ProcessorEntry& cpu) {
  w.begin_object();
  w.key("name");
  w.string(cpu.name);
  w.key("frequency");
  w.number(cpu.frequency);
  w.key("cpu_usage");
  w.number(cpu.cpu_usage);
  w.key("vendor_id");
  w.string(cpu.vendor_id);
  w.key("brand");
  w.string(cpu.brand);
  w.end_object();
}

void write_json(JsonWriter& w, DiskType kind) {
  if (kind.kind == DiskType::Kind::Unknown) {
    w.begin_object();
    w.key("Unknown");
    w.number(kind.unknown_value);
    w.end_object();
  } else {
    w.string(disk_type_text(kind.kind));
  }
}

void write_json(JsonWriter& w, const DiskEntry& disk) {
  w.begin_object();
  w.key("kind");
  write_json(w, disk.kind);
  w.key("name");
  w.string(disk.name);
  w.key("file_system");
  w.string(disk.file_system);
  w.key("mount_point");
  w.string(disk.mount_point);
  w.key("total_space");
  w.number(disk.total_space);
  w.key("available_space");
  w.number(disk.available_space);
  w.key("is_removable");
  w.boolean(disk.is_removable);
  w.end_object();
}

void write_json(JsonWriter& w, const NetworkEntry& n) {
  w.begin_object();
  w.key("interface_name");
  w.string(n.interface_name);
  w.key("received");
  w.number(n.received);
  w.key("total_received");
  w.number(n.total_received);
  w.key("transmitted");
  w.number(n.transmitted);
  w.key("total_transmitted");
  w.number(n.total_transmitted);
  w.key("packets_received");
  w.number(n.packets_received);
  w.key("total_packets_received");
  w.number(n.total_packets_received);
  w.key("packets_transmitted");
  w.number(n.packets_transmitted);
  w.key("total_packets_transmitted");
  w.number(n.total_packets_transmitted);
  w.key("errors_on_received");
  w.number(n.errors_on_received);
  w.key("total_errors_on_received");
  w.number(n.total_errors_on_received);
  w.key("errors_on_transmitted");
  w.number(n.errors_on_transmitted);
  w.key("total_errors_on_transmitted");
  w.number(n.total_errors_on_transmitted);
  w.key("mac_address");
  w.begin_array();
  for (std::uint8_t byte : n.mac_address) w.number(static_cast<std::uint64_t>(byte));
  w.end_array();
  // Derived from the bytes here so the text can never disagree with them.
  w.key("mac_address_str");
  w.string(mac_address_text(n.mac_address));
  w.end_object();
}

void write_json(JsonWriter& w, const SensorEntry& sensor) {
  w.begin_object();
  w.key("temperature");
  w.number(sensor.temperature);
  w.key("max");
  w.number(sensor.max);
  w.key("critical");
  w.optional(sensor.critical);
  w.key("label");
  w.string(sensor.label);
  w.end_object();
}

void write_json(JsonWriter& w, ProcessState state) {
  if (state.kind == ProcessState::Kind::Unknown) {
    w.begin_object();
    w.key("Unknown");
    w.number(state.unknown_code);
    w.end_object();
  } else {
    w.string(process_state_text(state.kind));
  }
}

void write_json(JsonWriter& w, const ProcessIo& io) {
  w.begin_object();
  w.key("total_written_bytes");
  w.number(io.total_written_bytes);
  w.key("written_bytes");
  w.number(io.written_bytes);
  w.key("total_read_bytes");
  w.number(io.total_read_bytes);
  w.key("read_bytes");
  w.number(io.read_bytes);
  w.end_object();
}

void write_json(JsonWriter& w, const ProcessEntry& p) {
  w.begin_object();
  w.key("name");
  w.string(p.name);
  w.key("cmd");
  write_strings(w, p.cmd);
  w.key("exe");
  w.optional(p.exe);
  w.key("pid");
  w.number(p.pid);
  w.key("environ");
  write_strings(w, p.environ);
  w.key("cwd");
  w.optional(p.cwd);
  w.key("root");
  w.optional(p.root);
  w.key("memory");
  w.number(p.memory);
  w.key("virtual_memory");
  w.number(p.virtual_memory);
  w.key("parent");
  w.optional(p.parent);
  w.key("status");
  write_json(w, p.status);
  w.key("start_time");
  w.number(p.start_time);
  w.key("run_time");
  w.number(p.run_time);
  w.key("cpu_usage");
  w.number(p.cpu_usage);
  w.key("disk_usage");
  write_json(w, p.disk_usage);
  w.key("user_id");
  w.optional(p.user_id);
  w.key("effective_user_id");
  w.optional(p.effective_user_id);
  w.key("group_id");
  w.optional(p.group_id);
  w.key("effective_group_id");
  w.optional(p.effective_group_id);
  w.key("session_id");
  w.optional(p.session_id);
  w.end_object();
}

void write_json(JsonWriter& w, ChargeState state) { w.string(charge_state_text(state)); }

void write_json(JsonWriter& w, CellChemistry chemistry) { w.string(cell_chemistry_text(chemistry)); }

void write_json(JsonWriter& w, const BatteryEntry& b) {
  w.begin_object();
  w.key("state_of_charge");
  w.number(b.state_of_charge);
  w.key("energy");
  w.number(b.energy);
  w.key("energy_full");
  w.number(b.energy_full);
  w.key("energy_full_design");
  w.number(b.energy_full_design);
  w.key("energy_rate");
  w.number(b.energy_rate);
  w.key("voltage");
  w.number(b.voltage);
  w.key("state_of_health");
  w.number(b.state_of_health);
  w.key("state");
  write_json(w, b.state);
  w.key("technology");
  write_json(w, b.technology);
  w.key("temperature_kelin");
  w.optional(b.temperature_kelin);
  w.key("temperature_celsius");
  w.optional(b.temperature_celsius);
  w.key("temperature_fahrenheit");
  w.optional(b.temperature_fahrenheit);
  w.key("cycle_count");
  w.optional(b.cycle_count);
  w.key("vendor");
  w.optional(b.vendor);
  w.key("model");
  w.optional(b.model);
  w.key("serial_number");
  w.optional(b.serial_number);
  w.key("time_to_full");
  w.optional(b.time_to_full);
  w.key("time_to_empty");
  w.optional(b.time_to_empty);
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
