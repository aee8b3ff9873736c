// Arbitrary request URIs against a small store, and arbitrary bytes as a
// Brotli stream.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "asset_request.h"
#include "utf8.h"

namespace orbel {
const AssetStore& fixture_assets();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Every entry of the fixture decodes and the index page is always there,
  // so every request must succeed, and always under the page's policy.
  const AssetResponse response = answer_asset_request(fixture_assets(), input);
  if (response.status != 200 || response.headers.size() != 3) std::abort();
  if (response.headers.back().first != "Content-Security-Policy") std::abort();

  // The decoded path is always valid UTF-8: the lossy pass is idempotent.
  const std::string path = asset_request_path(input);
  if (utf8_lossy(path) != path) std::abort();

  const auto plain = brotli_decompress(input, 1 << 20);
  if (plain && plain->size() > (1u << 20)) std::abort();
  return 0;
}
