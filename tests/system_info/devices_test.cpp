// "devices" on a machine tree of two disks, three interfaces (wired,
// wireless, virtual; loopback left out) and an adapter: what each is, beside
// the latest frame's figures, every figure the tree does not give null.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "collector.h"
#include "command_args.h"
#include "local_machine.h"
#include "system_info_service.h"
#include "../support/machine_watch.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

using nlohmann::json;

// Writes machine trees to disk, asks the "devices" command about them and checks the JSON that
// comes back. The cases share one path: fill a tree, point CollectorSources at its roots, wrap a
// Collector in a SystemInfoService, call handle and parse the answer. The struct does this for the
// amd-desktop tree and also sets the devices source, while the other two cases start from
// bare-container and leave that source unset. Files have to be written before the service is
// asked. The callback stores the answer in a local that is read straight after handle returns, so
// the cases rely on the answer having arrived by then.
struct DevicesMachine {
  testing::TempTree tree{"amd-desktop"};
  testing::MovedClock clock;

  DevicesMachine() {
    // sda2 has a line of its own, as partitions do in this file, yet the test expects two disks: a
    // partition must not be counted as a device.
    tree.write("proc/diskstats", "   8 0 sda 1 0 100 0 1 0 10 0 0 40 0\n"
                                 "   8 2 sda2 1 0 100 0 1 0 10 0 0 40 0\n"
                                 "   8 16 sdb 1 0 100 0 1 0 10 0 0 40 0\n");
    // The 812 after the slash counts the machine's threads, and is the figure expected as
    // cpu.threads.
    tree.write("proc/loadavg", "0.50 0.40 0.30 2/812 4242\n");
    tree.write("proc/uptime", "12345.67 20000.00\n");
    // Counted in sectors of 512 bytes: 976773168 × 512 = 500107862016, the size expected for sda.
    tree.write("sys/block/sda/size", "976773168\n");
    // The space before the newline is deliberate: the expected model has none, so trailing blanks
    // must be trimmed.
    tree.write("sys/block/sda/device/model", "Samsung SSD 870 EVO 500GB \n");
    tree.write("sys/block/sdb/size", "7814037168\n");
    tree.write("sys/class/net/enp5s0/device/vendor", "0x10ec\n");
    tree.write("sys/class/net/enp5s0/speed", "1000\n");
    // An empty file, written only so that the wireless folder exists.
    tree.write("sys/class/net/wlp6s0/wireless/.keep", "");
    tree.write("sys/class/net/wlp6s0/statistics/rx_bytes", "0\n");
    for (const char* file : {"operstate", "address", "addr_len", "ifindex", "type", "speed"}) {
      // The last arm serves "speed": -1 must come out as null, not as a negative speed.
      const std::string value = std::string(file) == "operstate" ? "up"
                                : std::string(file) == "address" ? "02:42:ac:11:00:02"
                                : std::string(file) == "addr_len" ? "6"
                                : std::string(file) == "ifindex"  ? "9"
                                : std::string(file) == "type"     ? "1"
                                                                  : "-1";
      tree.write(std::string("sys/class/net/veth0/") + file, value + "\n");
    }
    // In kHz. With cpu1 below, the mean is (3000000 + 4000000) / 2 = 3500000 kHz, the 3500.0 MHz
    // expected.
    tree.write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3000000\n");
    tree.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "4000000\n");
  }

  // Builds a new service on each call, so the answer reflects the files as they are at that
  // moment.
  json devices() {
    CollectorSources s;
    s.machine = make_machine_provider(tree.roots(), std::nullopt, clock.clock());
    s.machine_roots = tree.roots();
    s.devices = tree.roots();
    SystemInfoService service(std::make_shared<Collector>(std::move(s), clock.clock()));
    CommandAnswer answer;
    service.handle("devices", CommandArgs{}, [&answer](CommandAnswer a) { answer = std::move(a); });
    // Not ASSERT_TRUE, because gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_LT(answer.json.size(), 16u * 1024);
    return json::parse(answer.json);
  }
};

TEST(Devices, SaysWhatEachDeviceIs) {
  DevicesMachine machine;
  const json d = machine.devices();
  EXPECT_EQ(d["cpu"]["name"], "AMD Ryzen 5 5600X 6-Core Processor");
  EXPECT_EQ(d["cpu"]["frequency_mhz"], 3500.0);  // the mean of the clocks now
  EXPECT_EQ(d["cpu"]["threads"], 812);
  EXPECT_EQ(d["cpu"]["uptime"], 12345);
  EXPECT_EQ(d["cpu"]["processes"], 0);
  EXPECT_EQ(d["memory"]["total"], 32803420ull * 1024);
  EXPECT_TRUE(d["memory"].contains("cached"));

  // Fatal, because the lines below index into the list.
  ASSERT_EQ(d["disks"].size(), 2u);
  // Compared as a whole object: key order does not matter, but an extra or missing key fails.
  EXPECT_EQ(d["disks"][0], json::parse(R"({"name":"sda","model":"Samsung SSD 870 EVO 500GB","size":500107862016,)"
                                       R"("kind":"SSD","volumes":[)"
                                       R"({"mount":"/","size":250059350016,"used":160059350016},)"
                                       R"({"mount":"/boot/efi","size":536870912,"used":36870912}]})"));
  EXPECT_EQ(d["disks"][1]["name"], "sdb");
  // No model file was written for sdb, so the key must be there with null.
  EXPECT_EQ(d["disks"][1]["model"], nullptr);
  EXPECT_EQ(d["disks"][1]["kind"], "HDD");
  EXPECT_EQ(d["disks"][1]["volumes"].size(), 2u);  // /home and its bind mount

  ASSERT_EQ(d["networks"].size(), 3u);
  json by_name;
  // Keyed by name so that the checks do not depend on the order in which interfaces are listed.
  for (const json& n : d["networks"]) by_name[n["name"].get<std::string>()] = n;
  EXPECT_EQ(by_name["enp5s0"], json::parse(R"({"name":"enp5s0","kind":"wired","mac":"a8:a1:59:0c:0d:e2",)"
                                           R"("speed_mbps":1000,"ipv4":[],"ipv6":[]})"));
  EXPECT_EQ(by_name["wlp6s0"]["kind"], "wireless");
  EXPECT_EQ(by_name["wlp6s0"]["speed_mbps"], nullptr);
  EXPECT_EQ(by_name["veth0"]["kind"], "virtual");
  EXPECT_EQ(by_name["veth0"]["speed_mbps"], nullptr) << "-1: no speed";

  ASSERT_EQ(d["gpus"].size(), 1u);
  EXPECT_EQ(d["gpus"][0]["key"], "0000:0b:00.0");
  EXPECT_EQ(d["gpus"][0]["clock_mhz"], 2400.0);
  EXPECT_EQ(d["gpus"][0]["memory_total"], 17163091968ull);
}

// A machine that gives nothing: nulls and empty lists, never 0.
TEST(Devices, WhatTheMachineDoesNotSayIsNull) {
  const testing::TempTree tree("bare-container");
  testing::MovedClock clock;
  CollectorSources s;
  s.machine = make_machine_provider(tree.roots(), std::nullopt, clock.clock());
  s.machine_roots = tree.roots();
  SystemInfoService service(std::make_shared<Collector>(std::move(s), clock.clock()));
  CommandAnswer answer;
  service.handle("devices", CommandArgs{}, [&answer](CommandAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer.ok) << answer.json;
  const json d = json::parse(answer.json);
  // Null or a positive clock both pass; only a 0 standing in for "unknown" fails.
  EXPECT_EQ(d["cpu"]["frequency_mhz"].is_null() || d["cpu"]["frequency_mhz"].get<double>() > 0, true);
  EXPECT_EQ(d["gpus"], json::array());
  for (const json& disk : d["disks"]) EXPECT_TRUE(disk["size"].is_null() || disk["size"].get<std::uint64_t>() > 0);
}

// The most a machine can list: 16 disks of long models, each with many
// volumes under long paths, and 16 interfaces. The answer stays under 16 KiB,
// its lists capped and its texts shortened, every device still there.
TEST(Devices, TheLargestMachineStaysUnderSixteenKiB) {
  testing::TempTree tree("bare-container");
  testing::MovedClock clock;
  std::string diskstats, mountinfo, sizes;
  int mount_id = 100;
  // Twenty disks, sda to sdt, four more than the answer may list.
  for (int d = 0; d < 20; ++d) {
    const std::string name = "sd" + std::string(1, static_cast<char>('a' + d));
    // Each disk takes 16 minor numbers: sdb is 8:16 and its first partition 8:17, matching the
    // mountinfo lines below.
    diskstats += "8 " + std::to_string(16 * d) + " " + name + " 1 0 1 0 1 0 1 0 0 1 0\n";
    tree.write("sys/block/" + name + "/size", "1000000\n");
    tree.write("sys/block/" + name + "/device/model", std::string(120, 'M') + "\n");
    for (int v = 0; v < 10; ++v) {
      // Each path has 156 characters, so 16 disks of 10 volumes would need 160 × 156 = 24960 bytes
      // for paths alone, past the limit of 16384.
      const std::string path = "/" + std::string(150, 'p') + "/" + name + std::to_string(v);
      tree.write("sys/block/" + name + "/" + name + std::to_string(v + 1) + "/partition", "1\n");
      // The device number ties the mount to its partition, and the partition's folder under
      // sys/block ties it to the disk.
      mountinfo += std::to_string(mount_id++) + " 1 8:" + std::to_string(16 * d + v + 1) + " / " + path +
                   " rw - ext4 /dev/" + name + std::to_string(v + 1) + " rw\n";
      sizes += path + " 1000000 500000\n";
    }
  }
  tree.write("proc/diskstats", diskstats);
  tree.write("proc/self/mountinfo", mountinfo);
  tree.write("volume-sizes", sizes);
  // Again four more than the 16 the answer may list.
  for (int i = 0; i < 20; ++i) {
    const std::string dir = "sys/class/net/veth" + std::to_string(1000 + i) + "/";
    tree.write(dir + "operstate", "up\n");
    tree.write(dir + "address", "02:42:ac:11:00:02\n");
    tree.write(dir + "addr_len", "6\n");
    tree.write(dir + "ifindex", std::to_string(10 + i) + "\n");
  }
  CollectorSources s;
  s.machine = make_machine_provider(tree.roots(), std::nullopt, clock.clock());
  s.machine_roots = tree.roots();
  SystemInfoService service(std::make_shared<Collector>(std::move(s), clock.clock()));
  CommandAnswer answer;
  service.handle("devices", CommandArgs{}, [&answer](CommandAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer.ok) << answer.json;
  // Checked together with the counts below: the size must be met by shortening, not by dropping
  // devices under the cap of 16.
  EXPECT_LT(answer.json.size(), 16u * 1024);
  const json d = json::parse(answer.json);
  EXPECT_EQ(d["disks"].size(), 16u);
  EXPECT_EQ(d["networks"].size(), 16u);
  EXPECT_FALSE(d["disks"][0]["volumes"].empty()) << "a volume kept, shortened";
}

}  // namespace
}  // namespace orbel
