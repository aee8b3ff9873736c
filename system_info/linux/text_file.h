// Small helpers the /proc and /sys readers share: attribute reads (through
// the one machine-file reader), trimming and strict number parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::sysread {

// A sysfs attribute: the first line, trimmed; nullopt when unreadable or
// not a regular file.
std::optional<std::string> read_attribute(const std::filesystem::path& path);

std::string_view trim(std::string_view text);

// The whole (trimmed) text as a decimal number; nullopt for anything else,
// including a sign, a fraction or an overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

// a × b, held at the largest value instead of wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// a + b, likewise.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace orbel::sysread
