// Where the readers find the machine: "/" in the program, a fixture tree in tests
// (whose "home" folder stands for the user's home).
#pragma once

#include <filesystem>

namespace orbel {

struct MachineRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path etc = "/etc";
  std::filesystem::path dev = "/dev";
  // The desktop files of the applications view are found under these.
  std::filesystem::path usr = "/usr";
  std::filesystem::path var = "/var";
  std::filesystem::path home;  // empty: the user's own ($HOME)

  // Whether these are the machine this program runs on, not a tree.
  bool is_live() const { return *this == MachineRoots{}; }
  bool operator==(const MachineRoots&) const = default;

  static MachineRoots under(const std::filesystem::path& dir) {
    return {dir / "proc", dir / "sys", dir / "etc", dir / "dev", dir / "usr", dir / "var", dir / "home"};
  }
};

}  // namespace orbel
