/*
 * Turns the text of a mountinfo table into records, one line at a time and without touching the
 * file system. Each line is cut at its blanks, the separator "-" is searched for because a varying
 * number of optional fields precedes it, and only then are the escapes decoded. A malformed line
 * is skipped and the rest still count.
 */
#include "mountinfo.h"

#include <charconv>
#include <optional>

#include "text_file.h"

namespace orbel {

namespace {

// Runs of blanks count as one separator, so no field is empty. The views point into the caller's
// text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    fields.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  }
  return fields;
}

std::optional<unsigned> parse_unsigned(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string decode_octal_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The first digit stops at 3 because \377 is 255, the largest value a byte holds. For "\040"
    // the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] <= '3' && is_octal(text[i + 1]) &&
        is_octal(text[i + 2]) && is_octal(text[i + 3])) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<MountRecord> parse_mountinfo(std::string_view text) {
  std::vector<MountRecord> mounts;
  for (const std::string_view line : sysread::Lines(text)) {

    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    const auto fields = split_fields(line);
    if (fields.size() < 9) continue;
    // Six fixed fields come first, so the search starts at index 6. With one optional field, "-"
    // is at 7, the type at 8 and the source at 9. Without a "-", dash ends at fields.size() and
    // the next check drops the line.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;

    const std::string_view dev = fields[2];
    const auto colon = dev.find(':');
    if (colon == std::string_view::npos) continue;
    const auto major = parse_unsigned(dev.substr(0, colon));
    const auto minor = parse_unsigned(dev.substr(colon + 1));
    if (!major || !minor || !parse_unsigned(fields[0]) || !parse_unsigned(fields[1])) continue;

    MountRecord m;
    m.major = *major;
    m.minor = *minor;
    m.root = decode_octal_escapes(fields[3]);
    m.mount_point = decode_octal_escapes(fields[4]);
    m.fs_type = decode_octal_escapes(fields[dash + 1]);
    m.source = decode_octal_escapes(fields[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

}  // namespace orbel
