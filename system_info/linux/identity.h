// The four identity texts.
//
//   IdentityTexts read_identity(const MachineRoots& roots);
//   std::optional<std::string> read_hostname(const MachineRoots&);
//   std::optional<std::string> read_kernel_version(const MachineRoots&);
//   std::optional<std::string> read_os_version(const MachineRoots&);
//   std::optional<std::string> read_os_name(const MachineRoots&);
//   OsRelease parse_os_release(std::string_view text);   // pure
//
//   hostname       <proc>/sys/kernel/hostname; null when unreadable or empty
//   kernel_version <proc>/sys/kernel/osrelease (uname's release, "6.1.0-18-amd64")
//   os_version     VERSION_ID of os-release ("12"), else BUILD_ID ("rolling"), else null
//   name           NAME of os-release ("Debian GNU/Linux"); "Linux" when
//                  os-release gives none (its documented default); null when
//                  no os-release file can be read at all
// os-release is <etc>/os-release, else usr/lib/os-release beside the etc root.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "entries.h"
#include "machine_roots.h"

namespace orbel {

// KEY → unquoted value. Shell-style quoting: "..." with \" \\ \$ \` escapes, '...' literal.
using OsRelease = std::map<std::string, std::string>;

OsRelease parse_os_release(std::string_view text);

std::optional<std::string> read_hostname(const MachineRoots& roots);
std::optional<std::string> read_kernel_version(const MachineRoots& roots);
std::optional<std::string> read_os_version(const MachineRoots& roots);
std::optional<std::string> read_os_name(const MachineRoots& roots);

IdentityTexts read_identity(const MachineRoots& roots);

}  // namespace orbel
