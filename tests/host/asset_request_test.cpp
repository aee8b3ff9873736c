/*
 * Checks how a request URI becomes an answer: the path is cut from the URI, looked up among
 * Brotli-compressed entries with fallbacks, decompressed, and sent with a content type and a
 * security policy. The earlier tests take the store, the path and the content type one at a time;
 * the `AnswerAssetRequest` tests run the steps together. Expected bytes come from the fixture
 * folder on disk, and stores with broken or special entries are built inside their tests with
 * `compress`.
 */
#include "asset_request.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orbel {

// Declared outside the unnamed namespace: inside it, the name would mean a function local to this
// file.
const AssetStore& fixture_assets();

namespace {

const std::filesystem::path kFixture = std::filesystem::path(ORBEL_FIXTURES) / "assets";

// Reads in binary because answers are compared byte for byte. `name` is UTF-8, which `café.html`
// needs. A file that cannot be opened gives an empty string, the same as an empty file.
std::string fixture_file(const std::string& name) {
  std::ifstream in(kFixture / std::filesystem::u8path(name), std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Names are compared with case, and the first match wins. A header that is not there gives
// `<absent>`, so a test can tell it from one with an empty value.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

// What every answer of a page built without benchmark tables carries.
constexpr const char* kOwnOriginOnly =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

TEST(AssetStore, HoldsEveryFixtureFileCompressedAndSorted) {
  const AssetStore& store = fixture_assets();
  std::vector<std::string> on_disk;
  for (const auto& e : std::filesystem::recursive_directory_iterator(kFixture)) {
    if (e.is_regular_file()) on_disk.push_back("/" + e.path().lexically_relative(kFixture).generic_string());
  }
  // Directory iteration has no set order, so the disk names are sorted. The store's keys are left
  // as they come, so the comparison below also proves that the store is in byte order.
  std::sort(on_disk.begin(), on_disk.end());
  std::vector<std::string> keys;
  for (const auto& entry : store.entries()) {
    keys.emplace_back(entry.key);
    // Every entry is one Brotli stream that gives back the file exactly,
    // even the ones that compression made larger.
    const auto plain = brotli_decompress(entry.brotli, entry.plain_size);
    ASSERT_TRUE(plain) << entry.key;
    EXPECT_EQ(*plain, fixture_file(std::string(entry.key.substr(1)))) << entry.key;
    EXPECT_EQ(entry.plain_size, plain->size());
  }
  EXPECT_EQ(keys, on_disk);
  const AssetEntry* logo = store.find("/logos/logo.png");
  ASSERT_NE(logo, nullptr);
  // A PNG is already compressed, so its Brotli stream comes out larger than the file.
  EXPECT_GT(logo->brotli.size(), logo->plain_size);
  // A key matches only in full and with its leading slash; a folder is not an entry.
  EXPECT_EQ(store.find("/logos"), nullptr);
  EXPECT_EQ(store.find("logos/logo.png"), nullptr);
  EXPECT_EQ(store.find(""), nullptr);
}

TEST(AssetStore, PageStoreHoldsTheBuiltPage) {
  const AssetEntry* index = page_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  const auto html = brotli_decompress(index->brotli, index->plain_size);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<html"), std::string::npos);
}

// The order of steps shows in the results. The path is cut at the first `?` or `#` before escapes
// are decoded, so `/a%3Fb` keeps its question mark; one trailing slash is dropped before decoding
// too, so `/%2F` gives `//` and not `/`.
TEST(AssetRequestPath, DropsOriginQueryFragmentAndOneSlash) {
  // An escape without two hex digits stays as written and reading goes on at the next character,
  // so `/%%41` gives `/%A`. Decoded bytes that are not UTF-8 become U+FFFD. A `://` further inside
  // a path is not taken for an origin.
  const std::pair<const char*, const char*> cases[] = {
      {"orbel://localhost/logos/logo.png?v=2", "/logos/logo.png"},
      {"orbel://localhost/logos/logo.png#top", "/logos/logo.png"},
      {"orbel://localhost/a?b#c", "/a"},
      {"orbel://localhost/a#b?c", "/a"},
      {"orbel://localhost", ""},
      {"orbel://localhost/", ""},
      {"orbel://localhost?x", ""},
      {"/", ""},
      {"", ""},
      {"/logos/", "/logos"},
      {"/logos//", "/logos/"},
      {"/a%20b", "/a b"},
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/caf%c3%a9", "/caf\xC3\xA9"},
      {"/%2F", "//"},
      {"/%", "/%"},
      {"/%4", "/%4"},
      {"/%zz", "/%zz"},
      {"/%%41", "/%A"},
      {"/caf%E9", "/caf\xEF\xBF\xBD"},
      {"/%FF%FE", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/a%3Fb", "/a?b"},
      {"/x/a://b", "/x/a://b"},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(asset_request_path(uri), path) << uri;
  }
}

// The order of the rules decides. A name in `.svg` wins over the content, and a PNG signature wins
// over the other extensions, so `a.html` holding a PNG is `image/png`. Without the signature even
// `a.png` is `text/html`, and `.js` counts in lower case only.
TEST(AssetContentType, SvgByNameThenPngSignatureThenExtension) {
  const std::string png = fixture_file("logos/logo.png");
  struct Case {
    const char* name;
    std::string content;
    const char* type;
  };
  // The last row holds seven of the signature's eight bytes: a part of it must not be enough.
  const Case cases[] = {
      {"a.svg", png, "image/svg+xml"},
      {"a.svg", "<svg/>", "image/svg+xml"},
      {"a.bin", png, "image/png"},
      {"a.html", png, "image/png"},
      {"a.png", "not a png", "text/html"},
      {"a.html", "", "text/html"},
      {"a.js", "", "text/javascript"},
      {"a.css", "", "text/css"},
      {"a.txt", "", "text/html"},
      {"a.JS", "", "text/html"},
      {"", "", "text/html"},
      {"a.png", png.substr(0, 7), "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_content_type(c.name, c.content), c.type) << c.name;
  }
}

// A path finds an entry as it stands or with `.html` added, so `/about` gives `about.html`. One
// found neither way, such as `/nothing`, gets the index page, still with status 200.
TEST(AnswerAssetRequest, ResolvesPathsWithFallbacks) {
  struct Case {
    const char* uri;
    const char* file;  // whose bytes are answered
    const char* type;
  };
  // `/bad-%FF.txt` is repaired before the lookup, so it finds the file whose own name holds
  // U+FFFD. `/Index.html` differs in case from the entry and reaches the index page only as a
  // fallback.
  const Case cases[] = {
      {"orbel://localhost/", "index.html", "text/html"},
      {"orbel://localhost", "index.html", "text/html"},
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/index", "index.html", "text/html"},
      {"/nothing", "index.html", "text/html"},
      {"/nothing.js", "index.html", "text/javascript"},  // the requested name decides
      {"/logos/nothing.png", "index.html", "text/html"},
      {"/logos", "index.html", "text/html"},
      {"orbel://localhost/logos/logo.png?v=2", "logos/logo.png", "image/png"},
      {"orbel://localhost/logos/logo.png#frag", "logos/logo.png", "image/png"},
      {"/logos/logo.png/", "logos/logo.png", "image/png"},
      {"logos/logo.png", "logos/logo.png", "image/png"},
      {"/logos/logo-copy.bin", "logos/logo-copy.bin", "image/png"},
      {"/logos/odd.svg", "logos/odd.svg", "image/svg+xml"},
      {"/logos/mark.svg", "logos/mark.svg", "image/svg+xml"},
      {"/assets/app.js", "assets/app.js", "text/javascript"},
      {"/assets/style.css?x=1", "assets/style.css", "text/css"},
      {"/about", "about.html", "text/html"},
      {"/caf%C3%A9", "café.html", "text/html"},
      {"/bad-%FF.txt", "bad-\xEF\xBF\xBD.txt", "text/html"},
      {"/empty.txt", "empty.txt", "text/html"},
      {"/Index.html", "index.html", "text/html"},
  };
  for (const auto& c : cases) {
    const AssetResponse r = answer_asset_request(fixture_assets(), c.uri);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(r.body, fixture_file(c.file)) << c.uri;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.uri;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "orbel://localhost") << c.uri;
    EXPECT_EQ(header(r, "Content-Security-Policy"), kOwnOriginOnly) << c.uri;
    // The count catches an extra header that none of the checks above names.
    EXPECT_EQ(r.headers.size(), 3u) << c.uri;
  }
}

// `size` goes in as the room in `out` and comes back as the bytes written, so the string is cut to
// it at the end.
std::string compress(std::string_view plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// An entry is served only if its stream is whole, has nothing after it and gives exactly the
// recorded size. The good text is 15 bytes long, so `/index.html` is the sound row and each other
// row breaks one of these conditions.
TEST(AnswerAssetRequest, CorruptEntriesFailWithoutCrashing) {
  const std::string good = compress("<html>ok</html>");
  const std::string big = compress(std::string(100000, 'x'));
  const std::string truncated = good.substr(0, good.size() - 2);
  const std::string trailing = good + "junk";
  const AssetEntry entries[] = {
      {"/big.html", big, 10},  // says 10 bytes, holds far more
      {"/garbage.html", "\xff\xff\xff\xff not brotli", 20},
      {"/index.html", good, 15},
      {"/short.html", good, 100},  // decodes to fewer bytes than recorded
      {"/trailing.html", trailing, 15},
      {"/truncated.html", truncated, 15},
  };
  const AssetStore store{entries};
  EXPECT_EQ(answer_asset_request(store, "/index.html").status, 200);
  // Without `.html` these URIs reach their entries through the added extension. An entry that is
  // found but does not decode gives 500; it does not fall back to the index page, although that
  // one is sound here.
  for (const char* uri : {"/big", "/garbage", "/short", "/trailing", "/truncated"}) {
    const AssetResponse r = answer_asset_request(store, uri);
    EXPECT_EQ(r.status, 500) << uri;
    // A failure keeps the policy but not the header that names the origin allowed to read it.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "<absent>") << uri;
    EXPECT_EQ(header(r, "Content-Security-Policy"), kOwnOriginOnly) << uri;
  }
  // A store without the index page has nothing to fall back on.
  const AssetStore empty{std::span<const AssetEntry>{}};
  EXPECT_EQ(answer_asset_request(empty, "/").status, 500);
}

// The page build names the benchmark tables' origin in a file of its own; only
// a plain origin joins connect-src, so the file can never add a directive.
TEST(AnswerAssetRequest, PolicyAdmitsTheBenchmarkTablesOriginOnlyWhenPlain) {
  const std::string index = compress("<html>ok</html>");
  struct Case {
    const char* file;  // the origin file's content; nullptr: no file
    const char* connect;
  };
  const Case cases[] = {
      {nullptr, "connect-src 'self';"},
      {"https://tables.example.org\n", "connect-src 'self' https://tables.example.org;"},
      {"http://10.0.0.7:8080", "connect-src 'self' http://10.0.0.7:8080;"},
      {"https://[::1]:8443\n", "connect-src 'self' https://[::1]:8443;"},
      {"", "connect-src 'self';"},
      {"https://", "connect-src 'self';"},
      {"https://a.org; script-src *", "connect-src 'self';"},
      {"https://a.org 'unsafe-inline'", "connect-src 'self';"},
      {"https://a.org/path", "connect-src 'self';"},
      {"ftp://a.org", "connect-src 'self';"},
      {"*", "connect-src 'self';"},
  };
  for (const auto& c : cases) {
    const std::string origin = c.file ? compress(c.file) : std::string();
    std::vector<AssetEntry> entries;
    // The recorded size is that of the text before compression, newline included. A null `file`
    // adds no entry at all, which is a different case from an empty file.
    if (c.file) entries.push_back({kBenchmarkOriginFile, origin, std::string_view(c.file).size()});
    entries.push_back({"/index.html", index, 15});
    const AssetStore store{entries};
    const std::string policy = header(answer_asset_request(store, "/"), "Content-Security-Policy");
    const std::string label = c.file ? c.file : "<no file>";
    // Each expected text ends in the semicolon that closes the directive, so a refused origin must
    // leave nothing behind after `'self'`.
    EXPECT_NE(policy.find(c.connect), std::string::npos) << label << " gave " << policy;
    // Searches the whole policy, so `'unsafe-inline'` from the file must not turn up in another
    // directive either.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << label;
    // `frame-ancestors` closes the policy, so it has no semicolon to look for.
    for (const char* directive : {"script-src 'self';", "object-src 'none';", "base-uri 'none';",
                                  "frame-ancestors 'none'"}) {
      EXPECT_NE(policy.find(directive), std::string::npos) << label << ": " << directive;
    }
  }
}

}  // namespace
}  // namespace orbel
