// The applications view's two sources: where systemd keeps a process (its
// cgroup) and what the desktop files call the applications. Pure parsers,
// and the reader of the desktop files' folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine_roots.h"
#include "process_entry.h"

namespace orbel {

// The path of /proc/PID/cgroup that systemd keeps its units in: cgroup v1's
// "name=systemd" hierarchy, else v2's "0::" line. None when neither is there.
std::optional<std::string_view> systemd_cgroup_path(std::string_view cgroup_text);

// Where that path puts a process: in a container's cgroup (docker, podman,
// a systemd machine) or anywhere under it, that container; under
// system.slice or init.scope, the system; an application's scope, service or slice ("app-…", "snap.…");
// another unit of a user's manager (user@1000.service), a service; anything
// else (a login session's scope, the root), other.
ProcessApp classify_cgroup_path(std::string_view path);

// systemd's escapes ("\x2d" for "-") undone.
std::string unescape_unit(std::string_view unit);

// The name a desktop file gives its application: "Name[es]" of its
// [Desktop Entry] group, else "Name"; none without either.
std::optional<std::string> desktop_entry_name(std::string_view text);

// Where the desktop files are, most preferred first (a user's own file
// overrides the system's of the same id).
std::vector<std::filesystem::path> desktop_folders(const MachineRoots& roots);

// The names of every desktop file in the folders, read once and again when
// a folder's modification time changes (looked at at most every `every_ns`).
// refresh() may run on a lane thread while names() is asked elsewhere.
class DesktopNameReader {
 public:
  DesktopNameReader(std::vector<std::filesystem::path> folders, std::uint64_t every_ns);

  // Whether the folders are due to be looked at, at `now_ns`.
  bool due(std::uint64_t now_ns) const;
  // Looks at the folders and reads them again when one changed.
  void refresh(std::uint64_t now_ns);
  std::shared_ptr<const DesktopNames> names() const;

 private:
  const std::vector<std::filesystem::path> folders_;
  const std::uint64_t every_ns_;
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> looked_ns_;
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> stamps_;  // mtime s, ns per folder
  std::shared_ptr<const DesktopNames> names_;
};

}  // namespace orbel
