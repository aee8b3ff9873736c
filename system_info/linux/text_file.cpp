/*
 * Reads one-line attributes and parses whole numbers strictly, so that a malformed value comes
 * back as nullopt, and offers arithmetic that stops at the top of the range.
 */
#include "text_file.h"

#include "machine_file.h"

#include <array>
#include <charconv>
#include <limits>

namespace orbel::sysread {

std::optional<std::string> read_attribute(int dir_fd, const char* name) {
  std::array<char, 4096> buf;
  const auto text = read_machine_file_into(dir_fd, name, buf.data(), buf.size());
  if (!text) return std::nullopt;
  std::string_view line = text->substr(0, text->find('\n'));
  line = line.substr(0, line.find('\0'));
  // The view points into the local buffer, so the result has to be a copy. A blank line gives an
  // empty string, not nullopt.
  return std::string(trim(line));
}

// Returns a view into the caller's text, valid only as long as that text is.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

namespace {
template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed: "12 kB" parses as 12 but stops early, while a number too large for T
  // sets ec. A minus sign passes only for the signed type.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_whole<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  return parse_whole<std::int64_t>(text);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

}  // namespace orbel::sysread
