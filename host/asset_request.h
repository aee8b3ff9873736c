// Answers the web view's requests for the page origin from the AssetStore.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_store.h"

namespace orbel {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;
};

// One request, as the scheme handler sees it: either the whole URI
// ("orbel://localhost/logos/logo.png?v=2") or just its path ("/logos/logo.png").
// Unknown paths answer the index page; every answer decompresses afresh.
// Status 200 with Content-Type and Access-Control-Allow-Origin, or 500 (with a
// short text body) when a stored entry cannot be decoded; either way with the
// Content-Security-Policy of page_content_policy.
AssetResponse answer_asset_request(const AssetStore& store, std::string_view uri);

// The store's file naming the origin of the GPU benchmark tables, written by
// the page build when it is given their address; absent otherwise.
inline constexpr std::string_view kBenchmarkOriginFile = "/benchmark-origin.txt";

// The policy sent with every answer. The page holds a privileged bridge, so
// nothing but its own files may run or load in it: scripts, styles, images and
// connections from the page origin only (connections also to `tables_origin`
// when one is given), no plug-ins, no <base>, no framing by others. The bridge
// script and the answers' scripts are the host's, not the page's: WebKit runs
// them whatever the policy says.
std::string page_content_policy(std::string_view tables_origin = {});

// The tables' origin as the store names it ("https://host[:port]"), or "" when
// it names none or something that is not a plain origin (so a stray character
// can never add a directive of its own).
std::string benchmark_tables_origin(const AssetStore& store);

// The request's path: authority, query and fragment gone, one trailing "/"
// dropped, percent-decoded, with invalid UTF-8 replaced by U+FFFD.
std::string asset_request_path(std::string_view uri);

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The type served for `name` (the requested file name, not a fallback's) with
// `content` as its bytes.
std::string_view asset_content_type(std::string_view name, std::string_view content);

// The plain bytes of one Brotli stream, or nothing when it is corrupt, truncated,
// followed by stray bytes, or would grow past `limit` bytes.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t limit);

}  // namespace orbel
