#include "asset_request.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

#include "message_handler.h"

namespace orbel {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;  // no overlong forms
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short is one
    // replacement, and the byte that broke it starts afresh.
    std::size_t taken = 1;
    while (taken <= need && i + taken < bytes.size()) {
      const unsigned char c = byte(i + taken);
      const bool fits = taken == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == need + 1) {
      out.append(bytes.substr(i, taken));
    } else {
      out += kReplacement;
    }
    i += taken;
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
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  return utf8_lossy(percent_decode(uri));
}

std::string_view asset_content_type(std::string_view name, std::string_view content) {
  if (ends_with(name, ".svg")) return "image/svg+xml";
  if (content.substr(0, kPngSignature.size()) == kPngSignature) return "image/png";
  if (ends_with(name, ".html")) return "text/html";
  if (ends_with(name, ".js")) return "text/javascript";
  if (ends_with(name, ".css")) return "text/css";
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
  const std::string name = path.empty() ? std::string("index.html") : path.substr(path[0] == '/' ? 1 : 0);
  const std::string key = "/" + name;

  const AssetEntry* entry = store.find(key);
  if (!entry) entry = store.find(key + ".html");
  if (!entry) entry = store.find("/index.html");

  AssetResponse response;
  std::optional<std::string> body;
  if (entry) body = brotli_decompress(entry->brotli, entry->plain_size);
  if (!body || body->size() != entry->plain_size) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = entry ? "The page's file " + std::string(entry->key) + " could not be decoded."
                          : std::string("The page is missing.");
    return response;
  }
  response.headers = {{"Content-Type", std::string(asset_content_type(name, *body))},
                      {"Access-Control-Allow-Origin", std::string(kPageOrigin)}};
  response.body = std::move(*body);
  return response;
}

}  // namespace orbel
