// Small helpers the /proc and /sys readers share: attribute reads (through
// the one machine-file reader), line walking, trimming and strict number
// parsing.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::sysread {

// A sysfs attribute, the one way every reader takes one: its first line, cut
// at the first NUL (so a label can never carry one), trimmed; nullopt when
// unreadable or not a regular file. At most a page is read: the kernel writes
// no attribute longer.
std::optional<std::string> read_attribute(int dir_fd, const char* name);
inline std::optional<std::string> read_attribute(int dir_fd, const std::string& name) {
  return read_attribute(dir_fd, name.c_str());
}
inline std::optional<std::string> read_attribute(const std::filesystem::path& path) {
  return read_attribute(AT_FDCWD, path.c_str());
}

// What trim takes off both ends.
inline constexpr std::string_view kBlank = " \t\r\n\v\f";

std::string_view trim(std::string_view text);

// The lines of a text, without their '\n': `for (std::string_view line :
// Lines(text))`. A last line without '\n' counts; a final '\n' starts no
// empty line. A '\r' stays on its line: the few readers that meet CRLF
// files decide for themselves what it means.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    explicit iterator(std::string_view rest) : rest_(rest), done_(false) { take(); }

    std::string_view operator*() const { return line_; }
    iterator& operator++() {
      take();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      take();
      return before;
    }
    // Only "at the end" compares: lines are walked once, front to back.
    bool operator==(const iterator& other) const { return done_ == other.done_; }

   private:
    void take() {
      if (rest_.empty()) {
        done_ = true;
        return;
      }
      const std::size_t eol = rest_.find('\n');
      line_ = rest_.substr(0, eol);
      rest_ = eol == std::string_view::npos ? std::string_view{} : rest_.substr(eol + 1);
    }

    std::string_view rest_;
    std::string_view line_;
    bool done_ = true;
  };

  iterator begin() const { return iterator(text_); }
  iterator end() const { return {}; }

 private:
  std::string_view text_;
};

// The whole (trimmed) text as a decimal number; nullopt for anything else,
// including a sign, a fraction or an overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

// a × b, held at the largest value instead of wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// a + b, likewise.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace orbel::sysread
