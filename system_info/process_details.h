// "process_details": one process, read when the person opens it, and its
// answer. Every figure the program may not read (another user's process) is
// null; the answer always fits in 16 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "process_entry.h"

namespace orbel {

// The command line: at most this many characters, the last one "…" when cut.
inline constexpr std::size_t kProcessDetailsCommandChars = 8000;
// Open files listed at most; the rest are counted.
inline constexpr std::size_t kProcessDetailsMaxFiles = 1000;

enum class OpenFileKind { File, Socket, Pipe, Anon, Device, Other };

struct OpenFile {
  std::uint32_t fd = 0;
  OpenFileKind kind = OpenFileKind::Other;
  std::string target;  // the descriptor's link, as the kernel writes it
};

// What the descriptor's link says it is: "socket:[N]", "pipe:[N]",
// "anon_inode:…", a device under /dev, a path, or something else.
OpenFileKind open_file_kind(std::string_view target);

struct ProcessApplication {
  std::string name;
  std::string unit;  // the systemd unit it runs in, e.g. "app-gnome-firefox-4242.scope"
  // Where its cgroup puts it, for the name the applications view gives it.
  std::shared_ptr<const ProcessApp> app;
};

struct ProcessDetails {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
  std::string name;
  std::optional<std::string> cmd;  // arguments joined by spaces; null when not read in time
  std::optional<std::string> exe, cwd;
  std::optional<std::string> user, group;  // real ids' names (the decimal id when unnamed)
  std::uint64_t start_time = 0;            // seconds since 1970
  std::uint64_t run_time = 0;              // seconds
  ProcessState state;
  std::optional<std::uint32_t> parent_pid;
  std::string parent_name;
  std::optional<std::uint32_t> threads;
  std::optional<std::int32_t> nice;
  std::uint64_t resident = 0;
  std::optional<std::uint64_t> file_memory, shared_memory, swapped;
  std::optional<std::uint64_t> disk_read, disk_written;  // bytes that reached storage since the start
  std::optional<std::uint64_t> gpu_memory;
  std::optional<std::uint64_t> open_files;
  // Only when asked: the first kProcessDetailsMaxFiles by descriptor; null
  // when the descriptors could not be read. open_files counts them all.
  bool files_asked = false;
  std::optional<std::vector<OpenFile>> files;
  std::optional<ProcessApplication> application;
};

struct ProcessDetailsAsk {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // the process seen: another start is another process
  bool files = false;             // list the open files
  bool gpu = true;                // read the GPU memory from the DRM files (false: the caller knows it)
};

// The answer: the object of "process_details", under
// kAnswerBytes. The command line is cut first, then the files
// list ("files_more" counts what it leaves out).
std::string process_details_json(const ProcessDetails& details);

}  // namespace orbel
