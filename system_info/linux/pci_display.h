// The machine's display adapter as PCI sees it: /sys/bus/pci/devices/*, named
// from pci.ids. Serves when the GPU cannot be asked for its renderer itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pci_ids.h"

namespace orbel {

struct PciDisplayDevice {
  std::string address;       // "0000:00:02.0"
  std::uint32_t class_code;  // 0x030000; the base class 0x03 is a display controller
  std::uint16_t vendor;
  std::uint16_t device;
  bool boot_vga;  // the adapter the firmware showed the boot screen on
};

// "0x8086\n" as sysfs writes it; nothing for anything else.
std::optional<std::uint32_t> parse_sysfs_hex(std::string_view text);

// The display controllers under `sys`/bus/pci/devices, the display's adapter
// first: the boot VGA device, then VGA-compatible ones (class 0x0300) before
// 3D and other display controllers, then by address. Devices whose files are
// missing or unreadable are left out.
std::vector<PciDisplayDevice> list_pci_display_devices(const std::filesystem::path& sys);

// The name shown for a device, close to what a GL driver reports:
//   vendor and device known  "Intel Corporation UHD Graphics 620"; a device name
//                            with a bracketed product name ("Navi 21 [Radeon RX
//                            6800/6800 XT / 6900 XT]") gives only the product name;
//   vendor known             "Intel Corporation Device 3e9b";
//   neither                  "Device 8086:3e9b".
std::string pci_device_name(std::uint16_t vendor, std::uint16_t device, const PciIdsNames& names);

// The names of one vendor/device pair in the first of `pci_ids_files` that can
// be read; none when no file can.
PciIdsNames read_pci_ids_names(const std::vector<std::filesystem::path>& pci_ids_files, std::uint16_t vendor,
                               std::uint16_t device);

// The first display controller's name, looked up in the first of `pci_ids_files`
// that can be read. Nothing when the machine shows no display controller.
std::optional<std::string> read_pci_display_name(const std::filesystem::path& sys,
                                                 const std::vector<std::filesystem::path>& pci_ids_files);

}  // namespace orbel
