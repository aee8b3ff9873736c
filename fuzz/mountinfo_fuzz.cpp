// Arbitrary mountinfo text through the parser and the volume rules.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mountinfo.h"
#include "volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const orbel::MountRecord& mount : orbel::parse_mountinfo(text)) {
    (void)orbel::is_volume_mount(mount);
    // Decoding only ever shortens a text.
    if (mount.mount_point.size() > size || mount.source.size() > size) std::abort();
    if (orbel::strip_partition_suffix(mount.source).size() > mount.source.size()) std::abort();
    if (orbel::decode_hex_escapes(mount.root).size() > mount.root.size()) std::abort();
  }
  return 0;
}
