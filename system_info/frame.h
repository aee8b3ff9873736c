// One second of the machine, read once by the collector and never changed
// after: every per-second answer is made from the latest frame, so every view
// shows the same figure for the same second.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "command.h"
#include "cpu_temperature.h"
#include "entries.h"
#include "process_entry.h"

namespace orbel {

// What a frame holds beyond what every frame holds (processors, memory,
// network and disk rates, the primary adapter's load and memory, the
// processor's temperature): read only while a command has asked for it
// within the last few seconds.
enum Need : unsigned {
  kNeedProcesses = 1,       // the process table: each process's stat
  kNeedProcessTexts = 2,    // command lines and users (with the table)
  kNeedEveryIo = 4,         // every process's transfers (with the table)
  kNeedProcessDetails = 8,  // environments, links, owners (with the table)
  kNeedAdapters = 16,       // every adapter's figures, the "gpu_info" answer
  kNeedCpuReadings = 32,    // the processor's clock and fan
  kNeedProcessGpu = 64,     // the GPU figures of the processes that hold GPU files
  kNeedProcessGroups = 128, // each process's cgroup and the desktop files' names (with the texts)
};
inline constexpr std::size_t kNeedBits = 8;

// One whole disk's second: bytes a second and the share of the second it
// was busy (io_ticks), none in the first frame it is seen in. `id` numbers the
// series: a device seen anew (back after leaving, or another under the same
// name) gets a new one.
struct FrameDisk {
  std::string name;
  std::uint64_t id = 0;
  std::optional<double> read, written, busy;
};

// One interface's second (loopback left out).
struct FrameInterface {
  std::string name;
  std::uint64_t id = 0;
  std::optional<double> received, sent;
};

// One adapter's second: its load and memory in use, and its engines where
// the driver reports them (summed over the processes holding its files).
struct FrameGpu {
  std::string key;   // the DRM card ("card0"), or the PCI slot without one
  std::string slot;  // "0000:03:00.0"
  std::uint64_t id = 0;
  std::optional<double> usage;
  std::optional<std::uint64_t> memory_used;
  std::optional<GpuEngineFigures> engines;  // none: the driver reports none
};

// A process that used the most of something in a second.
struct Leader {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
  std::string name;  // stat's comm (completed where the kernel cut it)
  double value = 0;
};

// The (at most kLeaders) processes that used the most processor (percent of
// the whole processor), memory (resident bytes), storage (bytes a second
// read and written) and GPU (percent of an adapter), largest first.
struct FrameLeaders {
  static constexpr std::size_t kLeaders = 5;
  std::vector<Leader> cpu, memory, disk, gpu;
};

struct FrameProcess {
  ProcessEntry entry;
  std::uint64_t start_ticks = 0;  // stat's starttime: clock ticks after boot
  // With kNeedProcessTexts; none while unread. Shared with the table.
  std::shared_ptr<const ProcessTexts> texts;
  std::optional<std::uint64_t> read_rate, written_rate;  // bytes a second between two frames
  // What reached storage, bytes a second between two frames (io's
  // read_bytes; write_bytes less cancelled_write_bytes).
  std::optional<std::uint64_t> storage_read_rate, storage_written_rate;
  std::optional<int> nice;
  // With kNeedProcessGroups; none while its cgroup is unread.
  std::shared_ptr<const ProcessApp> app;
  ProcessGpu gpu;

  std::string_view user() const { return texts ? std::string_view(texts->user) : std::string_view(); }
  std::string_view command_line() const {
    return texts ? std::string_view(texts->command_line) : std::string_view();
  }
};

struct Frame {
  std::uint64_t seq = 0;  // 1, 2, 3, ... from the collector's start
  ClockTime time;         // when its reading began
  // When it was published, on the steady clock: what waits for the next
  // frame reckons from it.
  std::chrono::steady_clock::time_point published;
  unsigned has = 0;       // the Need bits it was read with
  // Seconds since the frame before; none for the first (its processor shares
  // measure since boot, and it has no rates).
  std::optional<double> interval;

  MemoryFigures memory;
  std::vector<ProcessorEntry> cpus;  // shares since the frame before
  // The whole processor's share: the mean of the logical processors' shares.
  std::optional<double> cpu_total;

  // By pid, with kNeedProcesses.
  std::vector<FrameProcess> processes;
  // Which processes hold GPU files (with kNeedProcessGpu).
  std::vector<std::uint32_t> gpu_holders;
  // With kNeedProcessGroups: the applications' names from the desktop files.
  std::shared_ptr<const DesktopNames> desktop_names;

  // Bytes a second since the frame before, summed over the interfaces and
  // whole disks; none in the first frame.
  std::optional<double> received, sent, read, written;
  // The same per device, by name.
  std::vector<FrameDisk> disks;
  std::vector<FrameInterface> networks;
  // The adapters (at most kGpus), ranked as "gpu_info" ranks them.
  static constexpr std::size_t kGpus = 4;
  std::vector<FrameGpu> gpus;

  // Read every second whatever is asked (the stat of every process, their
  // transfers and the GPU holders' figures), so a spike in the history says
  // who caused it.
  FrameLeaders leaders;
  std::optional<std::size_t> process_count;

  // The adapters: the "gpu_info" answer with kNeedAdapters, and the primary
  // adapter's load and memory in use in every frame (as last read when the
  // devices did not answer in time).
  std::optional<CommandAnswer> gpu_info;
  std::optional<double> gpu_load;
  std::optional<std::uint64_t> gpu_memory_used;
  TemperatureResult temperature = std::string(kNoCpuTemperature);
  std::optional<CommandAnswer> cpu_readings;  // with kNeedCpuReadings

  const FrameProcess* find(std::uint32_t pid) const;
};

}  // namespace orbel
