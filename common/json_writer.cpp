/*
 * Appends JSON text straight to the caller's string, placing commas from a stack of flags, one per
 * open container. Values and opening brackets go through separate(), which consults the innermost
 * flag; open() pushes a flag and close() pops it. The caller must pair each begin with its end and
 * follow each key with one value.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

#include "utf8.h"

namespace orbel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// In [1,2] the first value finds the flag false and sets it, so the second gets the comma. A value
// after a key returns early, since the key has already done this for the whole member.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_.back()) {
    out_.push_back(',');
  }
  need_comma_.back() = true;
}

void JsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  need_comma_.push_back(false);
}

void JsonWriter::close(char bracket) {
  need_comma_.pop_back();
  out_.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  string(name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  separate();
  out_.push_back('"');
  std::size_t i = 0;
  // Valid UTF-8 stays in the run; an escape or a bad sequence flushes it and restarts it just past
  // itself.
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  auto flush = [&] {
    out_.append(text.data() + run, i - run);
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(text, i);
      if (!step.valid) {
        flush();
        out_.append(kReplacementCharacter);
      }
      i += step.length;
      if (!step.valid) run = i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(esc, 6);
      }
    }
    ++i;
    run = i;
  }
  flush();
  out_.push_back('"');
}

void JsonWriter::number(std::uint64_t value) {
  separate();
  // The longest 64-bit value takes 20 characters, sign included.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::number(std::int64_t value) {
  separate();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::number(double value) {
  // Tested before separate(), because null() calls it itself and a second call would add a stray
  // comma.
  if (!std::isfinite(value)) {
    null();
    return;
  }
  separate();
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out_.append(text);
  // A whole double still reads as a decimal: 100 is written 100.0.
  if (text.find_first_of(".e") == std::string_view::npos) {
    out_.append(".0");
  }
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null");
}

std::string json_string(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still grow it.
  out.reserve(text.size() + 2);
  JsonWriter(out).string(text);
  return out;
}

std::string json_number(double value) {
  std::string out;
  JsonWriter(out).number(value);
  return out;
}

}  // namespace orbel
