// A throw-away folder for tests: empty or a copy of a fixture tree, written
// to freely and removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "machine_roots.h"

namespace orbel::testing {

// What a machine reader must refuse in place of a file or folder: a FIFO (an
// open or read would wait forever), a link to /dev/zero (endless text), a
// folder, a symbolic link loop.
enum class Hostile { Fifo, DevZeroLink, Folder, LinkLoop };
inline constexpr Hostile kHostileKinds[] = {Hostile::Fifo, Hostile::DevZeroLink, Hostile::Folder, Hostile::LinkLoop};

inline const char* name_of(Hostile kind) {
  switch (kind) {
    case Hostile::Fifo: return "FIFO";
    case Hostile::DevZeroLink: return "/dev/zero link";
    case Hostile::Folder: return "folder";
    case Hostile::LinkLoop: return "link loop";
  }
  return "?";
}

class TempTree {
 public:
  // `fixture` names a tree under ORBEL_FIXTURES to copy; empty starts bare.
  explicit TempTree(const std::string& fixture = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    if (!fixture.empty()) {
      std::filesystem::copy(std::filesystem::path(ORBEL_FIXTURES) / fixture, root_,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return root_ / rel; }
  MachineRoots roots() const { return MachineRoots::under(root_); }

  // Writes `text` to `rel`, replacing it and making the folders on the way.
  void write(const std::filesystem::path& rel, const std::string& text) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary | std::ios::trunc) << text;
  }

  // A symbolic link at `rel` to `target`, making the folders on the way.
  void link(const std::filesystem::path& rel, const std::filesystem::path& target) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::filesystem::create_symlink(target, root_ / rel);
  }

  // `kind` at `rel`, in place of whatever was there.
  void put(Hostile kind, const std::filesystem::path& rel) const {
    const std::filesystem::path path = root_ / rel;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
      case Hostile::Fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("no FIFO at " + path.string());
        break;
      case Hostile::DevZeroLink: std::filesystem::create_symlink("/dev/zero", path); break;
      case Hostile::Folder: std::filesystem::create_directory(path); break;
      case Hostile::LinkLoop:
        std::filesystem::create_symlink(path.filename().string() + ".loop", path);
        std::filesystem::create_symlink(path.filename(), path.string() + ".loop");
        break;
    }
  }

 private:
  std::filesystem::path root_;
};

}  // namespace orbel::testing
