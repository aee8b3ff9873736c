// One process as the service keeps it and answers it. Plain data: the JSON
// writer turns these into records; the Linux process table fills them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// Scheduling state. `Unknown` carries the raw state code the kernel gave
// (on Linux the state letter's byte value), written as {"Unknown": code}.
struct ProcessState {
  enum class Kind : std::uint8_t {
    Idle,
    Run,
    Sleep,
    Stop,
    Zombie,
    Tracing,
    Dead,
    Wakekill,
    Waking,
    Parked,
    LockBlocked,
    UninterruptibleDiskSleep,
    Unknown,
  };

  Kind kind = Kind::Run;
  std::uint32_t unknown_code = 0;  // meaningful only when kind == Kind::Unknown

  bool operator==(const ProcessState&) const = default;
};

// The wire text of a state; for Kind::Unknown it is "Unknown", the key of the
// object that holds the code.
constexpr std::string_view process_state_text(ProcessState::Kind kind) {
  switch (kind) {
    case ProcessState::Kind::Idle: return "Idle";
    case ProcessState::Kind::Run: return "Run";
    case ProcessState::Kind::Sleep: return "Sleep";
    case ProcessState::Kind::Stop: return "Stop";
    case ProcessState::Kind::Zombie: return "Zombie";
    case ProcessState::Kind::Tracing: return "Tracing";
    case ProcessState::Kind::Dead: return "Dead";
    case ProcessState::Kind::Wakekill: return "Wakekill";
    case ProcessState::Kind::Waking: return "Waking";
    case ProcessState::Kind::Parked: return "Parked";
    case ProcessState::Kind::LockBlocked: return "LockBlocked";
    case ProcessState::Kind::UninterruptibleDiskSleep: return "UninterruptibleDiskSleep";
    case ProcessState::Kind::Unknown: return "Unknown";
  }
  return "Unknown";
}

// Input and output of a process, bytes. Counts every read and write transfer
// (files, pipes, sockets, devices), not disk transfers alone.
struct ProcessIo {
  std::uint64_t total_written_bytes = 0;
  std::uint64_t written_bytes = 0;  // since the previous process refresh
  std::uint64_t total_read_bytes = 0;
  std::uint64_t read_bytes = 0;     // since the previous process refresh
  // False where the counts could not be read (another user's process): they
  // are unknown, written as null, never as nothing moved.
  bool readable = true;

  bool operator==(const ProcessIo&) const = default;
};

// A process's use of the display adapters, where a driver reports it.
struct ProcessGpu {
  std::optional<double> usage;          // percent of one adapter's busiest engine class, over the last interval
  std::optional<std::uint64_t> memory;  // bytes of video memory it holds

  bool operator==(const ProcessGpu&) const = default;
};

// The engine classes of an adapter the "Rendimiento" view shows, in this
// order: render, compute, copy, video_decode, video_encode.
inline constexpr std::size_t kGpuEngineKinds = 5;
using GpuEngineFigures = std::array<std::optional<double>, kGpuEngineKinds>;

// One adapter's engines over an interval, summed over every process that
// holds its files: percent of each class, held at 100; none for a class the
// driver does not report.
struct GpuEngineShares {
  std::string pdev;  // "0000:03:00.0"
  GpuEngineFigures engines;
};

// Fields in record order. Texts and paths hold the bytes the kernel gave,
// which need not be UTF-8; the JSON writer replaces invalid sequences.
struct ProcessEntry {
  std::string name;
  std::vector<std::string> cmd;       // empty when not read
  std::optional<std::string> exe;     // null when not read
  std::uint32_t pid = 0;
  std::vector<std::string> environ;   // "NAME=value" each; empty when not read
  std::optional<std::string> cwd;
  std::optional<std::string> root;
  // Resident bytes. On the live machine a process that did not run in the
  // last second may have been read up to 10 s ago (the table's sweep): its
  // resident memory can only have shrunk since (reclaimed), never grown.
  std::uint64_t memory = 0;
  std::uint64_t virtual_memory = 0;   // bytes
  std::optional<std::uint32_t> parent;
  ProcessState status;
  std::uint64_t start_time = 0;       // seconds since 1970-01-01 UTC
  std::uint64_t run_time = 0;         // seconds, as of the last refresh
  float cpu_usage = 0.0f;             // percent of one logical processor
  ProcessIo disk_usage;
  std::optional<std::string> user_id;  // decimal uid
  std::optional<std::string> effective_user_id;
  std::optional<std::string> group_id;
  std::optional<std::string> effective_group_id;
  std::optional<std::uint32_t> session_id;

  bool operator==(const ProcessEntry&) const = default;
};

// What the process list shows of a process besides its entry. The texts
// point into the table that made them.
// A process's command line and user, read once and shared by every frame
// that shows the process (a command line may be kilobytes long).
struct ProcessTexts {
  std::string user;          // name, or the decimal uid; empty when unknown
  std::string command_line;  // arguments joined by spaces; empty for kernel threads
};

// Where systemd keeps a process (its cgroup), as the applications view
// groups it. Shared by every process in the same cgroup.
struct ProcessApp {
  enum class Kind : std::uint8_t { App, Service, Container, System, Other };
  Kind kind = Kind::Other;
  bool systemd = false;  // the cgroup is one of systemd's units
  // App: the application's unit, outermost first (a slice holding scopes
  // holds the same application); Service: the one unit; Container: the
  // container's own cgroup ("docker-<id>.scope", "docker/<id>",
  // "libpod-<id>.scope", "machine-<name>.scope"). Raw, as systemd names them
  // ("\x2d" escapes kept).
  std::vector<std::string> units;
  std::vector<std::string> titles;  // the same units with systemd's escapes undone, to show
  // App: the desktop ids each unit may name, in the order to try them
  // ("app-gnome-firefox-4242.scope": "firefox", then "gnome-firefox").
  std::vector<std::vector<std::string>> desktop_ids;
  // Container: what tells it apart from every other ("docker:<id>",
  // "podman:<id>", "machine:<name>"; a podman container's conmon shares its
  // key) and its name ("docker 4f3a9c0d1e2b", "podman 4f3a9c0d1e2b", the
  // machine's name).
  std::string container_key;
  std::string container_name;
};

// Application names from the desktop files: desktop id ("org.gnome.Terminal")
// → the name shown ("Terminal").
struct DesktopNames {
  std::map<std::string, std::string, std::less<>> by_id;
};

struct ProcessListFacts {
  std::uint64_t start_ticks = 0;  // stat's starttime: clock ticks after boot
  std::shared_ptr<const ProcessTexts> texts;  // what the views below look into; none while unread
  std::string_view user;          // name, or the decimal uid; empty when unknown
  std::string_view command_line;  // arguments joined by spaces; empty for kernel threads
  std::optional<std::uint64_t> read_rate, written_rate;  // bytes per second; null while unknown
  // What reached storage (io's read_bytes, write_bytes less cancelled_write_bytes), bytes per second.
  std::optional<std::uint64_t> storage_read_rate, storage_written_rate;
  std::optional<int> nice;
  std::shared_ptr<const ProcessApp> app;  // none while its cgroup is unread
};

}  // namespace orbel
