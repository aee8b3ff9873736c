/*
 * Gathers facts about disks, network interfaces and the processor from sysfs, procfs and the live
 * interface list. `read` drives it: processor figures first, then each requested device through
 * `disk` or `interface`, which answer from per-device maps and fill them on first sight. The maps
 * keep the lasting facts; volumes, IP addresses and link speed are put on the returned copies.
 * Entries outside the current request are dropped at the end. A fact that cannot be read stays
 * unset.
 */
#include "device_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "cpuinfo.h"
#include "machine_file.h"
#include "process_parsers.h"
#include "text_file.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

// A name that would reach outside its folder is no device of ours.
bool plain_name(const std::string& name) {
  // In std::filesystem, joining an absolute name discards the left side, so "/etc" would replace
  // the sysfs folder outright, and ".." would climb out of it. An empty name would stand for the
  // folder itself.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool present(const fs::path& path) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, so a path that cannot be examined
  // counts as absent.
  return fs::exists(path, ec);
}

// Addresses of the live machine's interfaces, by name.
std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> interface_addresses() {
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, and the family is read through it.
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) out[a->ifa_name].first.emplace_back(text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      // Only the bare address is printed: a link-local one carries no "%eth0" scope.
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr) out[a->ifa_name].second.emplace_back(text);
    }
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::optional<std::string> disk_kind_of(const MachineRoots& roots, const std::string& name) {
  if (!plain_name(name)) return std::nullopt;
  if (name.starts_with("nvme")) return "NVMe";
  const fs::path dir = roots.sys / "block" / name;
  // Removable is asked before rotational, since a removable disk may report either rotation value.
  if (sysread::read_attribute(dir / "removable") == "1") return "removable";
  const auto rotational = sysread::read_attribute(dir / "queue/rotational");
  if (rotational == "1") return "HDD";
  if (rotational == "0") return "SSD";
  return std::nullopt;
}

DeviceFactsReader::DeviceFactsReader(MachineRoots roots, VolumeSpaceFn space)
    : roots_(std::move(roots)), space_(std::move(space)) {}

DiskFacts DeviceFactsReader::disk(const DeviceName& name) {
  if (const auto it = disks_.find(name); it != disks_.end()) return it->second;
  DiskFacts facts;
  facts.name = name.first;
  if (plain_name(name.first)) {
    const fs::path dir = roots_.sys / "block" / name.first;
    if (auto model = sysread::read_attribute(dir / "device/model")) {
      const std::string_view trimmed = sysread::trim(*model);
      if (!trimmed.empty()) facts.model = std::string(trimmed.substr(0, 100));
    }
    if (const auto sectors = sysread::read_attribute(dir / "size")) {
      // sysfs counts 512-byte sectors whatever the disk's own block size: 1953525168 gives
      // 1000204886016 bytes. A zero size stays unset.
      if (const auto n = sysread::parse_u64(*sectors); n && *n > 0) facts.size = sysread::saturating_mul(*n, 512);
    }
    facts.kind = disk_kind_of(roots_, name.first);
  }
  // The key pairs name and series id, so a device back under its old name with a new series is
  // read again.
  disks_.emplace(name, facts);
  return facts;
}

InterfaceFacts DeviceFactsReader::interface(const DeviceName& name) {
  InterfaceFacts facts;
  if (const auto it = interfaces_.find(name); it != interfaces_.end()) {
    facts = it->second;
  } else {
    facts.name = name.first;
    if (plain_name(name.first)) {
      const fs::path dir = roots_.sys / "class/net" / name.first;
      // Wireless is tested first because a wireless card has a device entry too and would
      // otherwise pass for wired. Interfaces with no device behind them, such as a bridge, are
      // virtual.
      if (present(dir / "wireless") || present(dir / "phy80211")) facts.kind = "wireless";
      else if (!present(dir / "device")) facts.kind = "virtual";
      else facts.kind = "wired";
      if (const auto address = sysread::read_attribute(dir / "address")) {
        const std::string_view trimmed = sysread::trim(*address);
        if (!trimmed.empty()) facts.mac = std::string(trimmed.substr(0, 64));
      }
    }
    interfaces_.emplace(name, facts);
  }
  // The link's speed changes as it is negotiated again: read each time. A
  // wireless or down link answers -1 or refuses the read.
  facts.speed_mbps.reset();
  if (plain_name(name.first)) {
    if (const auto speed = sysread::read_attribute(roots_.sys / "class/net" / name.first / "speed")) {
      // 4294967295, which is -1 as an unsigned 32-bit number, lies past the upper bound and leaves
      // the speed unset, as 0 does.
      if (const auto n = sysread::parse_u64(sysread::trim(*speed)); n && *n > 0 && *n < 100'000'000) facts.speed_mbps = n;
    }
  }
  return facts;
}

std::optional<double> DeviceFactsReader::frequency() {
  // The processors' clocks now, from cpufreq (kHz); else cpuinfo's MHz.
  double sum = 0;
  std::size_t n = 0;
  std::error_code ec;
  const fs::path cpus = roots_.sys / "devices/system/cpu";
  for (fs::directory_iterator it(cpus, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "cpu12" passes and "cpufreq" fails the digit search; a bare "cpu" must be refused by its
    // length, as the search finds nothing wrong in it.
    if (!name.starts_with("cpu") || name.size() == 3 || name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    if (const auto khz = sysread::read_attribute(it->path() / "cpufreq/scaling_cur_freq")) {
      if (const auto v = sysread::parse_u64(sysread::trim(*khz)); v && *v > 0) {
        sum += static_cast<double>(*v) / 1000.0;
        ++n;
      }
    }
  }
  // cpuinfo is consulted only when no processor gave a cpufreq clock, so one mean never mixes the
  // two sources.
  if (n == 0) {
    if (const auto text = read_machine_file(roots_.proc / "cpuinfo", kTableLimit)) {
      for (const auto& [cpu, mhz] : parse_cpuinfo(*text).mhz) {
        if (mhz == 0) continue;
        sum += static_cast<double>(mhz);
        ++n;
      }
    }
  }
  if (n == 0) return std::nullopt;
  // Only processors that gave a clock are in n, so silent ones do not pull the mean down. 2400 and
  // 2401 MHz give 2400.5, rounded to 2401.
  return std::round(sum / static_cast<double>(n));
}

DeviceFacts DeviceFactsReader::read(const std::vector<DeviceName>& disks, const std::vector<DeviceName>& interfaces) {
  DeviceFacts facts;
  facts.cpu.frequency_mhz = frequency();
  if (const auto loadavg = read_machine_file(roots_.proc / "loadavg", kAttributeLimit)) {
    facts.cpu.threads = threads_of_loadavg(*loadavg);
  }
  if (const auto uptime = read_machine_file(roots_.proc / "uptime", kAttributeLimit)) {
    facts.cpu.uptime = parse_proc_uptime(*uptime);
  }

  // Volumes change as they are mounted and filled: read each time.
  const std::vector<DiskVolume> volumes = disks.empty() ? std::vector<DiskVolume>{} : list_disk_volumes(roots_, space_);
  for (const DeviceName& d : disks) {
    // This is a copy of the kept facts: volumes appended to it never reach the map, so they cannot
    // pile up between reads.
    DiskFacts disk_facts = disk(d);
    for (const DiskVolume& v : volumes) {
      if (v.disk == d.first) disk_facts.volumes.push_back(v);
    }
    facts.disks.push_back(std::move(disk_facts));
  }
  // A tree's interfaces are not this machine's: their addresses are not asked.
  const auto addresses = roots_.is_live() && !interfaces.empty() ? interface_addresses()
                                                                 : decltype(interface_addresses()){};
  for (const DeviceName& n : interfaces) {
    InterfaceFacts interface_facts = interface(n);
    if (const auto it = addresses.find(n.first); it != addresses.end()) {
      interface_facts.ipv4 = it->second.first;
      interface_facts.ipv6 = it->second.second;
    }
    facts.networks.push_back(std::move(interface_facts));
  }
  // What is kept is what was asked for now: devices gone leave nothing behind.
  std::erase_if(disks_, [&](const auto& kv) { return std::find(disks.begin(), disks.end(), kv.first) == disks.end(); });
  std::erase_if(interfaces_,
                [&](const auto& kv) { return std::find(interfaces.begin(), interfaces.end(), kv.first) == interfaces.end(); });
  return facts;
}

}  // namespace orbel
