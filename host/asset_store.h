// The page's files, compiled into the program: key ("/" + path) to the file's
// Brotli-compressed bytes. Made at build time by orbel-embed-assets; constant.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace orbel {

struct AssetEntry {
  std::string_view key;     // "/index.html", "/logos/logo.png", ...
  std::string_view brotli;  // the whole file as one Brotli stream
  std::size_t plain_size;   // the file's own size, to size and check the decoding
};

class AssetStore {
 public:
  // `entries` must be sorted by key (byte order); the generator guarantees it.
  constexpr explicit AssetStore(std::span<const AssetEntry> entries) : entries_(entries) {}

  constexpr const AssetEntry* find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
  }

  constexpr std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The page's build output (generated into the orbel_assets library).
const AssetStore& page_assets();

}  // namespace orbel
