/*
 * Turns a request URI into a store key, finds the compressed entry and decodes it whole into an
 * answer with its headers. answer_asset_request drives the rest: the path is cleaned first, then
 * looked up with fallbacks, then decoded against the size the entry records. The policy header is
 * built anew for each answer from the origin the store may name, so that small entry is decoded
 * each time too. No state is kept between calls.
 */
#include "asset_request.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "hex.h"
#include "page_origin.h"
#include "utf8.h"

namespace orbel {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// "http(s)://" then a host name, an IPv4 address or a bracketed IPv6 one,
// then an optional port; nothing else.
bool is_plain_origin(std::string_view text) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (!text.starts_with(scheme)) continue;
    const std::string_view rest = text.substr(scheme.size());
    if (rest.empty() || rest.size() > 255) return false;
    return std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
             c == ':' || c == '[' || c == ']';
    });
  }
  return false;
}

}  // namespace

std::string page_content_policy(std::string_view tables_origin) {
  std::string connect = "'self'";
  if (!tables_origin.empty()) connect += " " + std::string(tables_origin);
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

std::string benchmark_tables_origin(const AssetStore& store) {
  const AssetEntry* entry = store.find(kBenchmarkOriginFile);
  if (!entry) return {};
  std::optional<std::string> text = brotli_decompress(entry->brotli, entry->plain_size);
  // An empty result adds nothing to connect-src, so a missing or unreadable entry leaves the
  // policy at 'self'.
  if (!text) return {};
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return is_plain_origin(*text) ? *text : std::string();
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass only, as decoded text is not looked at again: "%2541" gives "%41", not "A". The
    // bound keeps both digits inside the text, so a final "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string asset_request_path(std::string_view uri) {
  // A whole URI: skip "<scheme>://<authority>"; the scheme handler only ever
  // sees our own origin, and the host part does not choose the file.
  if (const auto colon = uri.find("://"); colon != std::string_view::npos && uri.find_first_of("/?#") > colon) {
    uri.remove_prefix(colon + 3);
    uri.remove_prefix(std::min(uri.find_first_of("/?#"), uri.size()));
  }
  // Cut before decoding, so an escaped "%3F" or "%23" stays part of the file name.
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  return utf8_lossy(percent_decode(uri));
}

std::string_view asset_content_type(std::string_view name, std::string_view content) {
  if (name.ends_with(".svg")) return "image/svg+xml";
  // PNG goes by content: a missing "/x.png" answered with the index page falls through to
  // text/html.
  if (content.substr(0, kPngSignature.size()) == kPngSignature) return "image/png";
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".js")) return "text/javascript";
  if (name.ends_with(".css")) return "text/css";
  return "text/html";
}

std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  while (true) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    const std::size_t produced = sizeof chunk - available_out;
    // out never exceeds limit, so the subtraction cannot wrap. With a limit of 20000, a full first
    // chunk of 16384 leaves room for 3616 more.
    if (produced > limit - out.size()) return std::nullopt;
    out.append(reinterpret_cast<const char*>(chunk), produced);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream was cut short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

AssetResponse answer_asset_request(const AssetStore& store, std::string_view uri) {
  const std::string path = asset_request_path(uri);
  // The leading slash is taken off here and put back in the key, so "/a.css" and "a.css" find the
  // same entry.
  const std::string name = path.empty() ? std::string("index.html") : path.substr(path[0] == '/' ? 1 : 0);
  const std::string key = "/" + name;

  const AssetEntry* entry = store.find(key);
  // Lets "/about" find "/about.html" before the index page is tried.
  if (!entry) entry = store.find(key + ".html");
  if (!entry) entry = store.find("/index.html");

  AssetResponse response;
  const std::pair<std::string, std::string> policy{"Content-Security-Policy",
                                                   page_content_policy(benchmark_tables_origin(store))};
  std::optional<std::string> body;
  if (entry) body = brotli_decompress(entry->brotli, entry->plain_size);
  // The limit already stops a longer result; the size comparison catches a shorter one.
  if (!body || body->size() != entry->plain_size) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, policy};
    response.body = entry ? "The page's file " + std::string(entry->key) + " could not be decoded."
                          : std::string("The page is missing.");
    return response;
  }
  // The type is read from the body here, so this must come before the body is moved out below.
  response.headers = {{"Content-Type", std::string(asset_content_type(name, *body))},
                      {"Access-Control-Allow-Origin", std::string(kPageOrigin)},
                      policy};
  response.body = std::move(*body);
  return response;
}

}  // namespace orbel
