// What the "devices" answer says of each device beyond its per-second
// figures: a disk's model, size, kind and volumes, an interface's kind,
// address, speed and IP addresses, the processor's clock now, its threads and
// the time since boot. What does not change while a device is there is read
// once per device (by name and series) and kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine_roots.h"
#include "volumes.h"

namespace orbel {

struct DiskFacts {
  std::string name;
  std::optional<std::string> model;
  std::optional<std::uint64_t> size;  // bytes
  std::optional<std::string> kind;    // "NVMe", "SSD", "HDD", "removable"
  std::vector<DiskVolume> volumes;
};

struct InterfaceFacts {
  std::string name;
  std::optional<std::string> kind;  // "wired", "wireless", "virtual"
  std::optional<std::string> mac;
  std::optional<std::uint64_t> speed_mbps;
  std::vector<std::string> ipv4, ipv6;
};

struct CpuFacts {
  std::optional<double> frequency_mhz;  // the mean of the processors' clocks now
  std::optional<std::uint64_t> threads;
  std::optional<std::uint64_t> uptime;  // seconds
};

struct DeviceFacts {
  CpuFacts cpu;
  std::vector<DiskFacts> disks;
  std::vector<InterfaceFacts> networks;
};

// A device to describe: its name and the series id the collector gave it.
using DeviceName = std::pair<std::string, std::uint64_t>;

// Not thread-safe: one lane job at a time reads through it.
class DeviceFactsReader {
 public:
  // `space`: the volumes' sizes (statvfs on this machine, the tree's file for a tree).
  DeviceFactsReader(MachineRoots roots, VolumeSpaceFn space);

  DeviceFacts read(const std::vector<DeviceName>& disks, const std::vector<DeviceName>& interfaces);

 private:
  DiskFacts disk(const DeviceName& name);
  InterfaceFacts interface(const DeviceName& name);
  std::optional<double> frequency();

  MachineRoots roots_;
  VolumeSpaceFn space_;
  std::map<DeviceName, DiskFacts> disks_;
  std::map<DeviceName, InterfaceFacts> interfaces_;
};

// /sys/block/NAME: "NVMe" by name, "removable" when removable is 1, else
// "HDD" when queue/rotational is 1, "SSD" when 0; none when unreadable.
std::optional<std::string> disk_kind_of(const MachineRoots& roots, const std::string& name);

}  // namespace orbel
