/*
 * Reads the host name and kernel version from proc attributes, and the system's name and version
 * from os-release. The os-release text goes through a parser that follows shell quoting and yields
 * a map, from which the name and version are then picked with their fallbacks. The single-text
 * readers each read their file anew, while read_identity shares one parsed os-release between both
 * of its texts.
 */
#include "identity.h"

#include "machine_file.h"
#include "text_file.h"

namespace orbel {

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// nullopt when the quoting is broken: such a line is skipped, not half-read.
std::optional<std::string> unquote(std::string_view value) {
  // Quoted and bare pieces that touch are joined as a shell would: a"b c"'d' gives ab cd.
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        const char q = value[i];
        if (q == '"') {
          closed = true;
          ++i;
          break;
        }
        // Between double quotes a backslash escapes just these four characters; before any other
        // it stays in the text, so "a\nb" keeps both the backslash and the n.
        if (q == '\\' && i + 1 < value.size() &&
            (value[i + 1] == '"' || value[i + 1] == '\\' || value[i + 1] == '$' || value[i + 1] == '`')) {
          out += value[i + 1];
          i += 2;
          continue;
        }
        out += q;
        ++i;
      }
      if (!closed) return std::nullopt;
    } else if (c == '\'') {
      const auto close = value.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out += value.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '\\' && i + 1 < value.size()) {
      out += value[i + 1];
      i += 2;
    } else if (c == ' ' || c == '\t') {
      break;  // an unquoted blank ends the value (a trailing comment, say)
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::optional<std::string> nonempty_attribute(const std::filesystem::path& path) {
  auto text = sysread::read_attribute(path);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<OsRelease> read_os_release(const MachineRoots& roots) {
  auto text = read_machine_file(roots.etc / "os-release", kAttributeLimit);
  // The etc root need not exist for the fallback: resolve ".." by name, not on disk.
  if (!text) text = read_machine_file((roots.etc / "..").lexically_normal() / "usr/lib/os-release", kAttributeLimit);
  if (!text) return std::nullopt;
  return parse_os_release(*text);
}

std::optional<std::string> field(const OsRelease& release, const char* key) {
  const auto it = release.find(key);
  // An empty value counts as a missing key, so VERSION_ID="" still falls through to BUILD_ID.
  if (it == release.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> os_version_of(const std::optional<OsRelease>& release) {
  if (!release) return std::nullopt;
  if (auto version = field(*release, "VERSION_ID")) return version;
  return field(*release, "BUILD_ID");
}

std::optional<std::string> os_name_of(const std::optional<OsRelease>& release) {
  if (!release) return std::nullopt;
  return field(*release, "NAME").value_or("Linux");
}

}  // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease release;
  for (std::string_view raw : sysread::Lines(text)) {
    const std::string_view line = sysread::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view key = line.substr(0, equals);
    bool valid = true;
    // A blank is no key character, so "NAME =x" and "export NAME=x" are both skipped.
    for (char c : key) valid = valid && is_key_char(c);
    if (!valid) continue;
    // A repeated key takes its last well-quoted value; a later line with broken quoting leaves the
    // earlier value in place.
    if (auto value = unquote(line.substr(equals + 1))) release[std::string(key)] = std::move(*value);
  }
  return release;
}

std::optional<std::string> read_hostname(const MachineRoots& roots) {
  return nonempty_attribute(roots.proc / "sys/kernel/hostname");
}

std::optional<std::string> read_kernel_version(const MachineRoots& roots) {
  return nonempty_attribute(roots.proc / "sys/kernel/osrelease");
}

std::optional<std::string> read_os_version(const MachineRoots& roots) {
  return os_version_of(read_os_release(roots));
}

std::optional<std::string> read_os_name(const MachineRoots& roots) {
  return os_name_of(read_os_release(roots));
}

IdentityTexts read_identity(const MachineRoots& roots) {
  // Read once, so that version and name come from the same text even if the file is replaced
  // meanwhile.
  const auto release = read_os_release(roots);
  return {read_hostname(roots), read_kernel_version(roots), os_version_of(release), os_name_of(release)};
}

}  // namespace orbel
