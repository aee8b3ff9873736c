/*
 * Turns the text files of cgroup v2 folders into figures for each unit. A sample maps every unit's
 * ControlGroup to a folder under the mount, has the folders read in one job on the shared read
 * lane, then compares each reading with the one kept from the sample before to get rates. Only the
 * calling thread touches the kept readings; the job hands its results over through a block of its
 * own, so a sample that times out leaves them as they were.
 */
#include "unit_cgroup.h"

#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "machine_file.h"
#include "read_lane.h"

namespace orbel::services {

namespace {

constexpr std::size_t kCgroupFileLimit = std::size_t{64} << 10;
// Folders walked to count a subtree's threads: far more than any unit has.
constexpr std::size_t kMostSubtreeFolders = 4096;

// Takes the whole text or nothing: "4096\n" gives 4096, while "max", "12x", an empty text or a
// value too large for 64 bits gives nothing, so no caller mistakes an unreadable figure for 0.
std::optional<std::uint64_t> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> file(const std::filesystem::path& path) { return read_machine_file(path, kCgroupFileLimit); }

// "key value" lines (cpu.stat).
std::optional<std::uint64_t> keyed(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // The space after the key must match too, or a longer key that starts the same way would be
    // taken for this one.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
      return number(line.substr(key.size() + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

// io.stat: "MAJ:MIN rbytes=N wbytes=N rios=N ..." a device a line.
void io_sums(std::string_view text, std::uint64_t& rbytes, std::uint64_t& wbytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Cutting at spaces and newlines alike makes the device boundaries vanish: "8:0 rbytes=100
    // wbytes=5\n8:16 rbytes=20 wbytes=0" adds 120 and 5. The "8:0" words match neither prefix, and
    // a value that is not a number adds 0.
    std::size_t end = text.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (word.starts_with("rbytes=")) rbytes += number(word.substr(7)).value_or(0);
    if (word.starts_with("wbytes=")) wbytes += number(word.substr(7)).value_or(0);
    at = end + 1;
  }
}

std::uint64_t line_count(std::string_view text) {
  std::uint64_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  // A last line without its newline still counts: "12\n15" is 2, an empty text 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// Nothing only when the folder's own list can't be read. Folders below that vanish during the walk
// are skipped, and an error in the walk ends it with the count reached so far.
std::optional<std::uint64_t> subtree_threads(const std::filesystem::path& dir) {
  const auto own = file(dir / "cgroup.threads");
  if (!own) return std::nullopt;
  std::uint64_t count = line_count(*own);
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::none, ec);
  std::size_t folders = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    if (++folders > kMostSubtreeFolders) break;
    if (const auto text = file(it->path() / "cgroup.threads")) count += line_count(*text);
  }
  return count;
}

std::optional<std::uint64_t> rate(std::optional<std::uint64_t> before, std::optional<std::uint64_t> now,
                                  double seconds) {
  // The counters are unsigned, so one that went back (a cgroup made anew) would wrap to a huge
  // difference. Otherwise the result is rounded to the nearest whole: 1000 to 4000 over 2 seconds
  // is 1500.
  if (!before || !now || *now < *before || seconds <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<double>(*now - *before) / seconds + 0.5);
}

}  // namespace

std::optional<std::filesystem::path> find_unified_cgroup(const MachineRoots& roots) {
  const std::filesystem::path base = roots.sys / "fs" / "cgroup";
  for (const std::filesystem::path& dir : {base, base / "unified"}) {
    std::error_code ec;
    // cgroup.controllers exists only in cgroup2 folders, so its presence tells a unified mount
    // from the v1 tree's parent folder.
    if (std::filesystem::is_regular_file(dir / "cgroup.controllers", ec)) return dir;
  }
  return std::nullopt;
}

// The path gets joined to the mount, where a ".." piece would climb out of it and a NUL would cut
// it short when passed to the system.
bool is_cgroup_path(const std::string& cgroup) {
  if (cgroup.empty() || cgroup.front() != '/') return false;
  for (const auto& piece : std::filesystem::path(cgroup)) {
    if (piece == "." || piece == "..") return false;
  }
  return cgroup.find('\0') == std::string::npos;
}

CgroupReading read_cgroup(const std::filesystem::path& dir, SampleClock::time_point at) {
  CgroupReading r;
  r.at = at;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return r;
  // cpu.stat and cgroup.procs are in every cgroup2 folder, whichever
  // controllers it has: a folder without both went away while being read.
  const auto cpu = file(dir / "cpu.stat");
  if (!cpu && !file(dir / "cgroup.procs")) return r;
  r.present = true;
  if (cpu) r.usage_usec = keyed(*cpu, "usage_usec");
  if (const auto mem = file(dir / "memory.current")) r.memory = number(*mem);
  // Without io.stat both sums stay empty, meaning unknown; a file that lists no device gives 0 for
  // both.
  if (const auto io = file(dir / "io.stat")) {
    std::uint64_t rbytes = 0, wbytes = 0;
    io_sums(*io, rbytes, wbytes);
    r.rbytes = rbytes;
    r.wbytes = wbytes;
  }
  // pids.current needs the pids controller. It counts threads as well as processes, which is why
  // the substitute counts cgroup.threads.
  if (const auto pids = file(dir / "pids.current")) r.tasks = number(*pids);
  else r.tasks = subtree_threads(dir);
  return r;
}

UnitFigures figures_between(const CgroupReading* before, const CgroupReading& now) {
  UnitFigures f;
  if (!now.present) return f;
  // Memory and tasks are levels, not counters, so they are given even on a first reading.
  f.memory = now.memory;
  f.tasks = now.tasks;
  if (before == nullptr || !before->present) return f;
  const double seconds = std::chrono::duration<double>(now.at - before->at).count();
  if (seconds <= 0) return f;
  // For example, 246,912 microseconds used over 2 seconds is a rate of 123,456, rounded to 1,235
  // hundredths: 12.35 percent.
  if (const auto usec = rate(before->usage_usec, now.usage_usec, seconds)) {
    // Microseconds of processor time a second: a hundred in ten thousand
    // is one processor's whole; kept to the hundredth.
    f.cpu_usage = static_cast<double>(static_cast<std::uint64_t>(static_cast<double>(*usec) / 100.0 + 0.5)) / 100.0;
  }
  f.read_bytes = rate(before->rbytes, now.rbytes, seconds);
  f.written_bytes = rate(before->wbytes, now.wbytes, seconds);
  return f;
}

CgroupSampler::CgroupSampler(MachineRoots roots, Now now) : roots_(std::move(roots)), now_(std::move(now)) {}

std::optional<std::map<std::string, UnitFigures>> CgroupSampler::sample(
    const std::vector<std::pair<std::string, std::string>>& units, SampleClock::time_point deadline) {
  // Looked for once in the sampler's life, found or not. Without a mount no folder is read and
  // every unit gets empty figures.
  if (!mount_looked_) {
    mount_ = find_unified_cgroup(roots_);
    mount_looked_ = true;
  }
  struct Shared {
    std::mutex mutex;
    std::map<std::string, CgroupReading> readings;
  };
  // Shared with the job, which captures everything else by value: it depends on nothing in this
  // call's frame if the deadline passes first.
  auto shared = std::make_shared<Shared>();
  std::vector<std::pair<std::string, std::filesystem::path>> dirs;
  for (const auto& [unit, cgroup] : units) {
    if (mount_ && is_cgroup_path(cgroup)) dirs.emplace_back(unit, *mount_ / cgroup.substr(1));
  }
  const ReadLane::Outcome outcome = ReadLane::shared().run(
      "services-cgroups",
      [shared, dirs = std::move(dirs), now = now_] {
        std::map<std::string, CgroupReading> readings;
        // Each folder gets its own time, so its rate covers the span between its own two readings
        // however long the list takes.
        for (const auto& [unit, dir] : dirs) readings[unit] = read_cgroup(dir, now());
        std::lock_guard lock(shared->mutex);
        shared->readings = std::move(readings);
      },
      deadline);
  // The kept readings stay, so the next sample that succeeds gives rates over the longer gap.
  if (outcome != ReadLane::Outcome::done) return std::nullopt;
  std::map<std::string, CgroupReading> readings;
  {
    std::lock_guard lock(shared->mutex);
    readings = std::move(shared->readings);
  }
  std::map<std::string, UnitFigures> figures;
  for (const auto& [unit, cgroup] : units) {
    const auto it = readings.find(unit);
    if (it == readings.end() || !it->second.present) {
      figures[unit] = {};
      // If the unit's cgroup comes back, its counters start anew: it must count as a first
      // reading.
      before_.erase(unit);
      continue;
    }
    const auto before = before_.find(unit);
    figures[unit] = figures_between(before == before_.end() ? nullptr : &before->second, it->second);
    // Replaced only after the figures are made, since they need the older reading.
    before_[unit] = it->second;
  }
  // Units no longer asked for leave no readings behind.
  std::erase_if(before_, [&figures](const auto& kept) { return !figures.contains(kept.first); });
  return figures;
}

}  // namespace orbel::services
