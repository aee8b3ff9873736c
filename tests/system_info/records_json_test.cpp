/*
 * Checks the JSON text that to_json produces for the system records, from single enumerations up
 * to the full SystemReport. Some tests compare the text byte for byte, which fixes key order,
 * spacing and number format; others parse it back with nlohmann's ordered_json to look at the key
 * sequence or at single values. Together they hold three rules: keys stay present when a value is
 * absent, numbers that JSON cannot express become null, and derived fields follow the data they
 * describe.
 */
#include "records_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orbel {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps members in the order they were written; plain nlohmann::json sorts them by
// key, which would hide a reordering. Malformed text makes parse throw, which fails the test.
std::vector<std::string> keys_of(const std::string& json) {
  std::vector<std::string> keys;
  // Needs a name: items() refers to the parsed object, which must outlive the loop.
  const ordered_json parsed = ordered_json::parse(json);
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

void expect_keys(const char* record, const std::string& json, const std::vector<std::string>& keys) {
  EXPECT_EQ(keys_of(json), keys) << record << ": " << json;
}

TEST(RecordsJson, EveryRecordHasItsKeysInOrderEvenWhenEmpty) {
  expect_keys("ProcessorEntry", to_json(ProcessorEntry{}), {"name", "frequency", "cpu_usage", "vendor_id", "brand"});
  expect_keys("DiskEntry",
       to_json(DiskEntry{}),
       {"kind", "name", "file_system", "mount_point", "total_space", "available_space", "is_removable"});
  expect_keys("NetworkEntry",
       to_json(NetworkEntry{}),
       {"interface_name", "received", "total_received", "transmitted", "total_transmitted", "packets_received",
        "total_packets_received", "packets_transmitted", "total_packets_transmitted", "errors_on_received",
        "total_errors_on_received", "errors_on_transmitted", "total_errors_on_transmitted", "mac_address",
        "mac_address_str"});
  expect_keys("SensorEntry", to_json(SensorEntry{}), {"temperature", "max", "critical", "label"});
  expect_keys("ProcessEntry",
       to_json(ProcessEntry{}),
       {"name", "cmd", "exe", "pid", "environ", "cwd", "root", "memory", "virtual_memory", "parent", "status",
        "start_time", "run_time", "cpu_usage", "disk_usage", "user_id", "effective_user_id", "group_id",
        "effective_group_id", "session_id"});
  expect_keys("ProcessIo", to_json(ProcessIo{}), {"total_written_bytes", "written_bytes", "total_read_bytes", "read_bytes"});
  expect_keys("BatteryEntry",
       to_json(BatteryEntry{}),
       {"state_of_charge", "energy", "energy_full", "energy_full_design", "energy_rate", "voltage", "state_of_health",
        "state", "technology", "temperature_kelin", "temperature_celsius", "temperature_fahrenheit", "cycle_count",
        "vendor", "model", "serial_number", "time_to_full", "time_to_empty"});
  expect_keys("IdentityReport", to_json(IdentityReport{}), {"hostname", "kernel_version", "os_version", "name"});
  expect_keys("MemoryReport", to_json(MemoryReport{}), {"total_memory", "used_memory", "total_swap", "used_swap"});
  expect_keys("ProcessorReport", to_json(ProcessorReport{}), {"cpus", "cpu_count"});
  // The identity, memory and processor keys are written flat at the top level, in that order,
  // rather than as nested reports; the remaining lists follow.
  expect_keys("SystemReport",
       to_json(SystemReport{}),
       {"hostname", "kernel_version", "os_version", "name", "total_memory", "used_memory", "total_swap", "used_swap",
        "cpus", "cpu_count", "disks", "networks", "components", "processes"});
}

TEST(RecordsJson, AbsentValuesAreNullAndEmptyListsStayLists) {
  // Absent optional values are null while empty lists are [], so a consumer can iterate a list
  // without a null check. disk_usage stays a full object of zeros, and the default status is Run
  // rather than Unknown.
  EXPECT_EQ(to_json(ProcessEntry{}),
            R"({"name":"","cmd":[],"exe":null,"pid":0,"environ":[],"cwd":null,"root":null,"memory":0,)"
            R"("virtual_memory":0,"parent":null,"status":"Run","start_time":0,"run_time":0,"cpu_usage":0.0,)"
            R"("disk_usage":{"total_written_bytes":0,"written_bytes":0,"total_read_bytes":0,"read_bytes":0},)"
            R"("user_id":null,"effective_user_id":null,"group_id":null,"effective_group_id":null,"session_id":null})");
  EXPECT_EQ(to_json(BatteryEntry{}),
            R"({"state_of_charge":0.0,"energy":0.0,"energy_full":0.0,"energy_full_design":0.0,"energy_rate":0.0,)"
            R"("voltage":0.0,"state_of_health":0.0,"state":"Unknown","technology":"Unknown",)"
            R"("temperature_kelin":null,"temperature_celsius":null,"temperature_fahrenheit":null,)"
            R"("cycle_count":null,"vendor":null,"model":null,"serial_number":null,)"
            R"("time_to_full":null,"time_to_empty":null})");
  EXPECT_EQ(to_json(IdentityReport{}), R"({"hostname":null,"kernel_version":null,"os_version":null,"name":null})");
  EXPECT_EQ(to_json(SystemReport{}),
            R"({"hostname":null,"kernel_version":null,"os_version":null,"name":null,"total_memory":0,)"
            R"("used_memory":0,"total_swap":0,"used_swap":0,"cpus":[],"cpu_count":0,"disks":[],"networks":[],)"
            R"("components":[],"processes":[]})");
}

TEST(RecordsJson, FilledRecordsAreWrittenExactly) {
  ProcessorEntry cpu{"CPU 1", 2494, 12.5f, "GenuineIntel", "Intel(R) Core(TM) i7"};
  EXPECT_EQ(to_json(cpu),
            R"({"name":"CPU 1","frequency":2494,"cpu_usage":12.5,"vendor_id":"GenuineIntel",)"
            R"("brand":"Intel(R) Core(TM) i7"})");

  // total_space is 2^64 - 1, which a detour through double would round; it must come out digit for
  // digit. The quotes in the name are escaped on output: the expected raw string really contains
  // the backslashes.
  DiskEntry disk{DiskType::ssd(), "Data \"1\"", "ext4", "/mnt/data", 18446744073709551615ull, 5, true};
  EXPECT_EQ(to_json(disk),
            R"({"kind":"SSD","name":"Data \"1\"","file_system":"ext4","mount_point":"/mnt/data",)"
            R"("total_space":18446744073709551615,"available_space":5,"is_removable":true})");

  // A new entry takes its first reading as the maximum as well, so 45.5 appears twice.
  SensorEntry sensor = SensorEntry::from(TemperatureSensor{"CPU Package id 0", 45.5f, 100.0f, ""});
  EXPECT_EQ(to_json(sensor), R"({"temperature":45.5,"max":45.5,"critical":100.0,"label":"CPU Package id 0"})");

  // Fields that are easily confused get different values: disk_usage is total written 10, written
  // 1, total read 20, read 2, so a swapped pair changes the text. User and group ids are strings
  // and come out quoted, while pid, parent and session_id are numbers.
  ProcessEntry p;
  p.name = "bash";
  p.cmd = {"bash", "-c", "echo hi"};
  p.exe = "/usr/bin/bash";
  p.pid = 4294967295u;
  p.environ = {"HOME=/root", "A="};
  p.cwd = "/root";
  p.root = "/";
  p.memory = 4096;
  p.virtual_memory = 8192;
  p.parent = 1;
  p.status = ProcessState{ProcessState::Kind::Sleep, 0};
  p.start_time = 1700000000;
  p.run_time = 42;
  p.cpu_usage = 0.1f;
  p.disk_usage = {10, 1, 20, 2};
  p.user_id = "0";
  p.effective_user_id = "0";
  p.group_id = "0";
  p.effective_group_id = "0";
  p.session_id = 7;
  EXPECT_EQ(to_json(p),
            R"({"name":"bash","cmd":["bash","-c","echo hi"],"exe":"/usr/bin/bash","pid":4294967295,)"
            R"("environ":["HOME=/root","A="],"cwd":"/root","root":"/","memory":4096,"virtual_memory":8192,)"
            R"("parent":1,"status":"Sleep","start_time":1700000000,"run_time":42,"cpu_usage":0.10000000149011612,)"
            R"("disk_usage":{"total_written_bytes":10,"written_bytes":1,"total_read_bytes":20,"read_bytes":2},)"
            R"("user_id":"0","effective_user_id":"0","group_id":"0","effective_group_id":"0","session_id":7})");
}

// The float is widened to double and printed with the fewest digits that read back as that double.
// This exposes the float's own rounding: 45.3f gives 45.29999923706055, while 100 and -0.5 are
// exact and stay short. JSON has no NaN or infinity, so those become null.
TEST(RecordsJson, DecimalsAreWidenedFloatsAndNonFiniteIsNull) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.10000000149011612"},
      {100.0f, "100.0"},
      {45.3f, "45.29999923706055"},
      {27.8f, "27.799999237060547"},
      {-0.5f, "-0.5"},
      {std::nanf(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (auto [value, text] : cases) {
    ProcessorEntry cpu;
    cpu.cpu_usage = value;
    EXPECT_EQ(ordered_json::parse(to_json(cpu))["cpu_usage"].dump(), text) << value;
    BatteryEntry battery;
    battery.time_to_empty = value;  // optional decimals follow the same rule
    // time_to_empty is the last key, so the closing brace marks where the number ends. Without it,
    // extra digits after the expected text would still match.
    EXPECT_NE(to_json(battery).find(std::string("\"time_to_empty\":") + text + "}"), std::string::npos) << value;
  }
}

TEST(RecordsJson, EnumerationsAreTheirVariantNamesAndUnknownCarriesItsNumber) {
  // A named state is written as a bare string, without the number beside it. Unknown becomes an
  // object so that its raw code survives, up to 4294967295, the largest unsigned 32-bit value.
  const std::pair<ProcessState, const char*> states[] = {
      {{ProcessState::Kind::Idle, 0}, R"("Idle")"},
      {{ProcessState::Kind::Run, 0}, R"("Run")"},
      {{ProcessState::Kind::Sleep, 0}, R"("Sleep")"},
      {{ProcessState::Kind::Stop, 0}, R"("Stop")"},
      {{ProcessState::Kind::Zombie, 0}, R"("Zombie")"},
      {{ProcessState::Kind::Tracing, 0}, R"("Tracing")"},
      {{ProcessState::Kind::Dead, 0}, R"("Dead")"},
      {{ProcessState::Kind::Wakekill, 0}, R"("Wakekill")"},
      {{ProcessState::Kind::Waking, 0}, R"("Waking")"},
      {{ProcessState::Kind::Parked, 0}, R"("Parked")"},
      {{ProcessState::Kind::LockBlocked, 0}, R"("LockBlocked")"},
      {{ProcessState::Kind::UninterruptibleDiskSleep, 0}, R"("UninterruptibleDiskSleep")"},
      {{ProcessState::Kind::Unknown, 82}, R"({"Unknown":82})"},
      {{ProcessState::Kind::Unknown, 4294967295u}, R"({"Unknown":4294967295})"},
  };
  for (auto [state, text] : states) EXPECT_EQ(to_json(state), text);

  // The disk code is signed, unlike the process one: -1 must stay -1 and not turn into 4294967295.
  const std::pair<DiskType, const char*> kinds[] = {
      {DiskType::hdd(), R"("HDD")"},
      {DiskType::ssd(), R"("SSD")"},
      {DiskType::unknown(-1), R"({"Unknown":-1})"},
      {DiskType::unknown(16), R"({"Unknown":16})"},
  };
  for (auto [kind, text] : kinds) EXPECT_EQ(to_json(kind), text);

  const std::pair<ChargeState, const char*> charges[] = {
      {ChargeState::Unknown, R"("Unknown")"},   {ChargeState::Charging, R"("Charging")"},
      {ChargeState::Discharging, R"("Discharging")"}, {ChargeState::Empty, R"("Empty")"},
      {ChargeState::Full, R"("Full")"},
  };
  for (auto [state, text] : charges) EXPECT_EQ(to_json(state), text);

  const std::pair<CellChemistry, const char*> cells[] = {
      {CellChemistry::Unknown, R"("Unknown")"},
      {CellChemistry::LithiumIon, R"("LithiumIon")"},
      {CellChemistry::LeadAcid, R"("LeadAcid")"},
      {CellChemistry::LithiumPolymer, R"("LithiumPolymer")"},
      {CellChemistry::NickelMetalHydride, R"("NickelMetalHydride")"},
      {CellChemistry::NickelCadmium, R"("NickelCadmium")"},
      {CellChemistry::NickelZinc, R"("NickelZinc")"},
      {CellChemistry::LithiumIronPhosphate, R"("LithiumIronPhosphate")"},
      {CellChemistry::RechargeableAlkalineManganese, R"("RechargeableAlkalineManganese")"},
  };
  for (auto [chemistry, text] : cells) EXPECT_EQ(to_json(chemistry), text);

  // The object form has to nest unchanged in a record: kind holds an object, not a string with the
  // object's text inside.
  DiskEntry disk;
  disk.kind = DiskType::unknown(-1);
  disk.mount_point = "/";
  EXPECT_EQ(to_json(disk),
            R"({"kind":{"Unknown":-1},"name":"","file_system":"","mount_point":"/","total_space":0,)"
            R"("available_space":0,"is_removable":false})");
}

// The text is built from mac_address as two lower-case hex digits a byte, with a leading zero
// where needed: 10 becomes 0a and 255 becomes ff.
TEST(RecordsJson, MacAddressTextIsDerivedFromTheBytes) {
  const std::pair<std::array<std::uint8_t, 6>, const char*> cases[] = {
      {{0, 0, 0, 0, 0, 0}, R"("mac_address":[0,0,0,0,0,0],"mac_address_str":"00:00:00:00:00:00")"},
      {{0x0a, 0xff, 0x01, 0xab, 0x10, 0x9c},
       R"("mac_address":[10,255,1,171,16,156],"mac_address_str":"0a:ff:01:ab:10:9c")"},
  };
  for (const auto& [mac, text] : cases) {
    NetworkEntry n;
    n.interface_name = "eth0";
    n.mac_address = mac;
    n.mac_address_str = "stale";  // the bytes win
    const std::string json = to_json(n);
    EXPECT_NE(json.find(text), std::string::npos) << json;
    EXPECT_EQ(json.back(), '}');
  }
}

TEST(RecordsJson, CountIsTheLengthOfTheListBesideIt) {
  ProcessorReport report;
  // resize fills the list with default entries, since their number is what matters here. The test
  // sets no count itself, so the 3 has to come from the list.
  report.cpus.resize(3);
  auto parsed = ordered_json::parse(to_json(report));
  EXPECT_EQ(parsed["cpu_count"], 3);
  EXPECT_EQ(parsed["cpus"].size(), 3u);

  SystemReport all;
  all.cpus.resize(5);
  // The two lengths differ, so a cpu_count taken from the wrong list would give 2 instead of 5.
  all.processes.resize(2);
  parsed = ordered_json::parse(to_json(all));
  EXPECT_EQ(parsed["cpu_count"], 5);
  EXPECT_EQ(parsed["processes"].size(), 2u);
}

// Linux paths and arguments are plain bytes, but JSON must be valid UTF-8, so the bad bytes here
// each become U+FFFD, which is EF BF BD in UTF-8. In exe, c3 opens a two-byte sequence that the
// parenthesis cannot finish: c3 is replaced alone and the parenthesis is kept. In cmd, 80 is a
// continuation byte with no lead byte before it.
TEST(RecordsJson, PathsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
  ProcessEntry p;
  p.cwd = std::string("/home/caf\xe9/\xff");
  p.exe = std::string("/opt/\xc3(bin");
  p.cmd = {std::string("a\x80z")};
  const auto parsed = ordered_json::parse(to_json(p));  // throws on invalid UTF-8
  EXPECT_EQ(parsed["cwd"], "/home/caf\xEF\xBF\xBD/\xEF\xBF\xBD");
  EXPECT_EQ(parsed["exe"], "/opt/\xEF\xBF\xBD(bin");
  EXPECT_EQ(parsed["cmd"][0], "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace orbel
