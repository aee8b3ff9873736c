// Arbitrary os-release text through the shell-style unquoting.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identity.h"

// Aborts if a parsed entry has an empty key, or if its key and value together hold more bytes than
// the whole input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : orbel::parse_os_release(text)) {
    if (key.empty() || key.size() + value.size() > size) std::abort();
  }
  return 0;
}
