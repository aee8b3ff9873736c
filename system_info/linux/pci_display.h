// The machine's display adapter as PCI sees it: /sys/bus/pci/devices/*, named
// from pci.ids. Serves when the GPU cannot be asked for its renderer itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_listing.h"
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

// The one rule for which adapter is "the adapter" of the machine, for the
// renderer's name and the graphics panel alike: the boot display (the one
// the firmware, and so the desktop, came up on), then VGA-compatible
// controllers (class 0x0300) before 3D and other display controllers, then
// the lowest address. On a hybrid laptop that is the integrated adapter,
// which drives the screen; the discrete one is a 3D controller that sleeps
// until a program asks for it.
bool ranks_before(const PciDisplayDevice& a, const PciDisplayDevice& b);

// The display controllers under `sys`/bus/pci/devices, ranked by that rule.
// Devices whose files are missing or unreadable are left out. None on a
// machine without a PCI bus; nothing when the folder is there but cannot be
// listed.
std::optional<std::vector<PciDisplayDevice>> list_pci_display_devices(const std::filesystem::path& sys);

// The display controllers for a caller that asks every second. A device's
// class and ids do not change while it is plugged in, so each device is read
// once: an answer lists the devices folder (one getdents, see FolderListing)
// and reads only entries it has not seen, or one a reader could not open.
class PciDisplayAdapters {
 public:
  explicit PciDisplayAdapters(const std::filesystem::path& sys);

  // Lists the folder and reads what is new. False when the folder is there
  // but cannot be listed (error() gives the errno); the last list stays.
  bool refresh();
  int error() const { return error_; }

  // Ranked by ranks_before.
  const std::vector<PciDisplayDevice>& devices() const { return devices_; }

  // The adapter the graphics panel shows: the first by the rule when the
  // list is first read, then the same one for as long as it is listed, so a
  // card plugged in later never takes its place from one second to the next.
  // Null when there is none.
  const PciDisplayDevice* primary() const;

  // A reader could not open `address`: the next refresh reads it again (and
  // drops it if it is gone).
  void forget(const std::string& address);

 private:
  std::filesystem::path folder_;
  FolderListing listing_;
  bool stale_ = true;
  int error_ = 0;
  // What each entry (name and inode) was found to be; nothing: not a display controller.
  std::map<std::pair<std::string, ino_t>, std::optional<PciDisplayDevice>> known_;
  std::vector<PciDisplayDevice> devices_;
  std::optional<std::string> primary_;
};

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
