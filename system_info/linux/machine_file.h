// The one way this program reads a file of the machine (/proc, /sys, /etc,
// pci.ids): opened without blocking, read only when it is a regular file, and
// never more than a bound. procfs and sysfs files are regular; a FIFO, a
// device such as /dev/zero, a folder or a link loop in their place is
// refused, so a hostile tree cannot hang or exhaust the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "read_stall.h"

namespace orbel {

// Bounds by kind of file. A text that reaches its bound is cut there.
inline constexpr std::size_t kAttributeLimit = std::size_t{64} << 10;  // a sysfs attribute, a uevent
// A command line or environment: real ones reach a few MB (ARG_MAX is a
// quarter of the stack limit); longer ones are cut, see split_nul_cut.
inline constexpr std::size_t kProcessTextLimit = std::size_t{4} << 20;
// /proc/stat, cpuinfo, mountinfo, pci.ids: thousands of processors or mounts
// still fit whole.
inline constexpr std::size_t kTableLimit = std::size_t{16} << 20;

struct MachineText {
  std::string text;
  bool cut = false;  // the file went on past the bound
};

// Opens `rel` under `dirfd` (AT_FDCWD: a path of its own) without blocking.
// -1 when it cannot be opened or is not a regular file.
int open_machine_file(int dirfd, const char* rel);

// The file's text, at most `limit` bytes; nullopt when it cannot be opened,
// is not a regular file, or a read fails.
std::optional<MachineText> read_machine_text(int dirfd, const char* rel, std::size_t limit);
std::optional<std::string> read_machine_file(const std::filesystem::path& path, std::size_t limit);
std::optional<std::string> read_machine_file_at(int dirfd, const char* rel, std::size_t limit);

// Reads at most `cap` bytes into the caller's buffer: the hot path of the
// process table, which allocates nothing per file.
std::optional<std::string_view> read_machine_file_into(int dirfd, const char* rel, char* buf, std::size_t cap);

// The whole path of `rel` under `dirfd`, as the folder's descriptor names it
// now: what names a file for the stall's pattern and the read lane.
std::string machine_file_path(int dirfd, const char* rel);

// Whether `dirfd` is a procfs or sysfs folder, by its own file system.
bool is_kernel_folder(int dirfd);

// read_machine_file_into for a folder the caller has found with
// is_kernel_folder once (the process table's /proc): the file system is not
// asked again for every file, nor each file's type (procfs and sysfs hold no
// FIFO or device, and a folder reads as an error).
std::optional<std::string_view> read_kernel_file_into(int kernel_dirfd, const char* rel, char* buf, std::size_t cap);

// Reads again, from its start, a file the caller keeps open (`fd`, opened
// from `rel` under `dirfd`): one pread, no open or close. `rel` names it for
// the test builds' stall. nullopt when the read fails (a process's file
// fails once its process has gone).
std::optional<std::string_view> reread_machine_file_into(int fd, int dirfd, const char* rel, char* buf,
                                                         std::size_t cap);

}  // namespace orbel
