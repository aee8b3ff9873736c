/*
 * Finds the display controllers in a sysfs PCI folder, ranks them, and turns an adapter's ids into
 * a name. Each refresh compares the folder listing with the last one, takes entries already known
 * from a cache keyed by name and inode, and reads attribute files just for the rest. The one-shot
 * functions go through a single refresh of the same class, so both ways share one ranking.
 */
#include "pci_display.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <tuple>

#include "hex.h"
#include "machine_file.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDisplayBaseClass = 0x03;
constexpr std::uint32_t kVgaClass = 0x0300;  // base and sub class
constexpr std::uint16_t kNoDevice = 0xffff;  // what a failed config-space read gives

std::optional<std::uint32_t> read_hex(const fs::path& path) {
  const auto text = read_machine_file(path, kAttributeLimit);
  return text ? parse_sysfs_hex(*text) : std::nullopt;
}

// What one entry of the devices folder is: a display controller, nothing
// (another kind of device), or, when its files cannot be read, no answer.
std::optional<std::optional<PciDisplayDevice>> read_device(const fs::path& dir) {
  const auto class_code = read_hex(dir / "class");
  if (!class_code) return std::nullopt;
  // The class is 24 bits wide: 0x030000 >> 16 is 0x03 and passes, 0x020000 gives 0x02. The empty
  // inner value is an answer that refresh() caches, unlike the nullopt above, which makes it read
  // the entry again.
  if (*class_code > 0xffffff || (*class_code >> 16) != kDisplayBaseClass) return std::optional<PciDisplayDevice>();
  const auto vendor = read_hex(dir / "vendor");
  const auto device = read_hex(dir / "device");
  if (!vendor || !device) return std::nullopt;
  // Also a settled answer, not a retry. Past this check both ids fit in 16 bits, so the casts
  // below lose nothing.
  if (*vendor >= kNoDevice || *device > 0xffff) return std::optional<PciDisplayDevice>();
  // Only the boot display has the file set; most devices have none at all.
  const auto boot_vga = read_machine_file(dir / "boot_vga", kAttributeLimit);
  return PciDisplayDevice{dir.filename().string(), *class_code, static_cast<std::uint16_t>(*vendor),
                          static_cast<std::uint16_t>(*device), boot_vga && boot_vga->starts_with('1')};
}

// "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]" → "Radeon RX 6800/6800 XT / 6900 XT":
// the chip code before the brackets would be taken for the model number.
std::string_view product_name(std::string_view device) {
  if (device.empty() || device.back() != ']') return device;
  int depth = 0;
  // Walking back from the closing bracket and counting depth finds its own partner, so nested
  // pairs stay whole: "A [B [C]]" gives "B [C]". Blank brackets or an unmatched one leave the full
  // name.
  for (std::size_t i = device.size(); i-- > 0;) {
    if (device[i] == ']') ++depth;
    if (device[i] == '[' && --depth == 0) {
      const std::string_view inner = device.substr(i + 1, device.size() - i - 2);
      return inner.find_first_not_of(' ') == std::string_view::npos ? device : inner;
    }
  }
  return device;
}

}  // namespace

std::optional<std::uint32_t> parse_sysfs_hex(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // "0x" and one to eight digits, so the value fits in 32 bits: "0x8086\n" is trimmed to six
  // characters and passes.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  const auto value = parse_hex(text.substr(2), 8);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

bool ranks_before(const PciDisplayDevice& a, const PciDisplayDevice& b) {
  const auto rank = [](const PciDisplayDevice& d) {
    // False sorts before true, hence the negations. Shifting out the low byte turns 0x030000 into
    // 0x0300, a VGA controller, and 0x030200 into 0x0302, which ranks after it.
    return std::make_tuple(!d.boot_vga, (d.class_code >> 8) != kVgaClass, std::string_view(d.address));
  };
  return rank(a) < rank(b);
}

std::optional<std::vector<PciDisplayDevice>> list_pci_display_devices(const fs::path& sys) {
  PciDisplayAdapters adapters(sys);
  if (!adapters.refresh()) return std::nullopt;
  return adapters.devices();
}

PciDisplayAdapters::PciDisplayAdapters(const fs::path& sys) : folder_(sys / "bus" / "pci" / "devices") {}

bool PciDisplayAdapters::refresh() {
  FolderListing listing = list_folder(AT_FDCWD, folder_.c_str());
  if (listing.status == FolderListing::Status::Unreadable) {
    error_ = listing.error;
    return false;
  }
  error_ = 0;
  // With the same entries and nothing left to retry, no device file is opened.
  if (!stale_ && listing == listing_) return true;
  listing_ = std::move(listing);
  // Cleared before the loop, so that an entry that cannot be read can set it again.
  stale_ = false;

  // Built afresh from the current listing: entries that are gone drop out, and a name that returns
  // with another inode is read anew.
  std::map<std::pair<std::string, ino_t>, std::optional<PciDisplayDevice>> known;
  devices_.clear();
  for (const FolderEntry& entry : listing_.entries) {
    auto key = std::make_pair(entry.name, entry.inode);
    std::optional<PciDisplayDevice> found;
    if (const auto it = known_.find(key); it != known_.end()) {
      found = it->second;
    } else {
      const auto device = read_device(folder_ / entry.name);
      // Unreadable now is not "no display controller": ask again next time.
      if (!device) {
        stale_ = true;
        continue;
      }
      found = *device;
    }
    if (found) devices_.push_back(*found);
    known.emplace(std::move(key), std::move(found));
  }
  known_ = std::move(known);
  std::sort(devices_.begin(), devices_.end(), ranks_before);

  const auto listed = [this](const std::string& address) {
    return std::any_of(devices_.begin(), devices_.end(), [&](const PciDisplayDevice& d) { return d.address == address; });
  };
  // Ranking picks the primary just when there is none or it has left the list; a better-ranked
  // newcomer changes nothing.
  if (!primary_ || !listed(*primary_)) {
    primary_ = devices_.empty() ? std::nullopt : std::optional<std::string>(devices_.front().address);
  }
  return true;
}

// The pointer goes into devices_, so it must not be kept across a refresh(), which may rebuild
// that vector.
const PciDisplayDevice* PciDisplayAdapters::primary() const {
  if (!primary_) return nullptr;
  for (const PciDisplayDevice& d : devices_) {
    if (d.address == *primary_) return &d;
  }
  return nullptr;
}

void PciDisplayAdapters::forget(const std::string& address) {
  // Matches the address under whatever inode. Without the stale mark, an unchanged listing would
  // end the next refresh early; until then devices_ still holds the entry.
  std::erase_if(known_, [&](const auto& entry) { return entry.first.first == address; });
  stale_ = true;
}

std::string pci_device_name(std::uint16_t vendor, std::uint16_t device, const PciIdsNames& names) {
  if (!names.vendor) return "Device " + hex4(vendor) + ":" + hex4(device);
  if (!names.device) return *names.vendor + " Device " + hex4(device);
  return *names.vendor + " " + std::string(product_name(*names.device));
}

std::optional<std::string> read_pci_display_name(const fs::path& sys, const std::vector<fs::path>& pci_ids_files) {
  const auto devices = list_pci_display_devices(sys);
  if (!devices || devices->empty()) return std::nullopt;
  const PciDisplayDevice& adapter = devices->front();
  return pci_device_name(adapter.vendor, adapter.device,
                         read_pci_ids_names(pci_ids_files, adapter.vendor, adapter.device));
}

PciIdsNames read_pci_ids_names(const std::vector<fs::path>& pci_ids_files, std::uint16_t vendor,
                               std::uint16_t device) {
  for (const fs::path& file : pci_ids_files) {
    // pci.ids is about 1.5 MB.
    if (const auto text = read_machine_file(file, kTableLimit)) return lookup_pci_ids(*text, vendor, device);
  }
  return {};
}

}  // namespace orbel
