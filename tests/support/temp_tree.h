// A throw-away folder for tests: empty or a copy of a fixture tree, written
// to freely and removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "machine_roots.h"

namespace orbel::testing {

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

 private:
  std::filesystem::path root_;
};

}  // namespace orbel::testing
