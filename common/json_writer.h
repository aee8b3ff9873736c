// Compact JSON writer shared by every answer the host sends to the page.
// Appends to a caller-owned string; keys come out in the order they are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orbel {

namespace json_detail {
template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace json_detail

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  // Text is written as UTF-8; what is not valid UTF-8 is repaired as
  // utf8_lossy does, so one bad path from the machine cannot make a whole
  // answer unreadable.
  void string(std::string_view text);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(std::uint32_t value) { number(static_cast<std::uint64_t>(value)); }
  void number(std::int32_t value) { number(static_cast<std::int64_t>(value)); }
  // 32-bit figures are widened exactly, then written like any double.
  void number(float value) { number(static_cast<double>(value)); }
  // Shortest text that reads back to the same double; non-finite becomes null.
  void number(double value);
  void boolean(bool value);
  void null();

  template <typename T>
  void optional(const std::optional<T>& value) {
    if (value) {
      write_value(*value);
    } else {
      null();
    }
  }

  // One member of the open object: the key, then the value written as
  // string, boolean, optional or number would write it (numbers keep their
  // own widening). Nested objects and arrays still go through key().
  template <typename T>
  void field(std::string_view name, const T& value) {
    key(name);
    write_value(value);
  }

 private:
  template <typename T>
  void write_value(const T& v) {
    if constexpr (json_detail::kIsOptional<T>) {
      optional(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      // std::string, string_view and literals alike.
      string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(v);
    } else {
      number(v);
    }
  }
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  // One flag per open container: does the next value need a comma first?
  std::vector<bool> need_comma_{false};
  bool after_key_ = false;
};

// Convenience: one JSON string value as text, e.g. for error answers.
std::string json_string(std::string_view text);
// Convenience: one number value as text.
std::string json_number(double value);

}  // namespace orbel
