#include "process_details_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "drm_usage.h"
#include "machine_file.h"
#include "process_files.h"
#include "process_groups.h"
#include "process_parsers.h"
#include "read_lane.h"
#include "text_file.h"

namespace orbel {

namespace {

using LaneClock = ReadLane::Clock;

// The kernel cuts comm to 15 bytes.
constexpr std::size_t kCommMax = 15;
// Enough of a command line for the 8,000 characters the answer keeps.
constexpr std::size_t kCommandBytes = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view deleted = " (deleted)";
  if (base.ends_with(deleted)) base.remove_suffix(deleted.size());
  return base;
}

std::optional<ProcStat> read_stat(int proc_fd, std::uint32_t pid, char (&buf)[4096]) {
  PidPath path(pid);
  // stat never waits on the process (unlike cmdline or io): read here, as
  // end_process reads it, since it is what tells the process apart.
  const auto text = read_machine_file_into(proc_fd, path.file("stat"), buf, sizeof buf);
  return text ? parse_proc_stat(*text) : std::nullopt;
}

std::optional<MachineText> lane_text(int proc_fd, std::uint32_t pid, std::string_view file, std::size_t limit) {
  PidPath path(pid);
  return ReadLane::shared().read_text(proc_fd, path.file(file), limit);
}

// What one job on the lane reads of the descriptors and links: they are
// read together, since each read costs far less than a round trip there.
struct LinkRead {
  std::optional<std::string> exe, cwd;
  std::optional<std::uint64_t> open_files;
  std::optional<std::vector<OpenFile>> files;
  std::optional<std::uint64_t> gpu_memory;
};

void read_links(int proc_fd, std::uint32_t pid, bool files, bool gpu, LaneClock::time_point until, LinkRead& out) {
  PidPath path(pid);
  out.exe = read_link(proc_fd, path.file("exe"));
  out.cwd = read_link(proc_fd, path.file("cwd"));
  const int dir_fd = ::openat(proc_fd, path.file("fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::uint32_t> fds;
  while (const dirent* ent = ::readdir(dir)) {
    const char* name = ent->d_name;
    const char* end = name + std::strlen(name);
    std::uint32_t fd = 0;
    const auto [stop, ec] = std::from_chars(name, end, fd);
    if (ec == std::errc() && stop == end && stop != name) fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  out.open_files = fds.size();
  if (files) out.files.emplace();
  DrmClients clients;
  bool drm = false;
  char target[4096];
  char name[16];
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const bool listed = files && i < kProcessDetailsMaxFiles;
    if (!listed && !gpu) break;
    // Past the answer's deadline nobody waits for the rest.
    if ((i & 63) == 63 && LaneClock::now() > until) break;
    *std::to_chars(name, name + sizeof name - 1, fds[i]).ptr = '\0';
    const ssize_t n = ::readlinkat(::dirfd(dir), name, target, sizeof target);
    if (n < 0) continue;  // closed meanwhile
    const std::string_view link(target, static_cast<std::size_t>(n));
    if (listed) out.files->push_back({fds[i], open_file_kind(link), std::string(link)});
    if (gpu && link.starts_with("/dev/dri/")) {
      char info[64];
      std::snprintf(info, sizeof info, "%u/fdinfo/%u", pid, fds[i]);
      if (const auto text = read_machine_text(proc_fd, info, kAttributeLimit)) {
        if (auto client = parse_drm_fdinfo(text->text)) {
          drm = true;
          // Dup'ed descriptors share one client: counted once.
          clients.try_emplace({client->pdev, client->id}, std::move(*client));
        }
      }
    }
  }
  ::closedir(dir);
  if (drm) out.gpu_memory = drm_process_memory(clients);
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// A systemd unit's name ends in the kind of unit it is; cgroups are made
// for these three.
bool is_unit(std::string_view name) {
  return name.ends_with(".scope") || name.ends_with(".service") || name.ends_with(".slice");
}

}  // namespace

std::optional<ProcessApplication> application_of_cgroup(std::string_view cgroup_text) {
  // "0::/user.slice/.../app.slice/app-gnome-firefox-4242.scope", by the
  // same rule the applications view groups processes by.
  const std::optional<std::string_view> path = systemd_cgroup_path(cgroup_text);
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (is_unit(part)) return ProcessApplication{std::string(part), std::string(part), nullptr};
    if (slash == std::string_view::npos) break;
    rest = rest.substr(0, slash);
  }
  return std::nullopt;
}

std::string ProcessDetailsReader::NameFile::name_of(std::uint32_t id) {
  auto it = names.find(id);
  if (it != names.end()) return it->second;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    const std::pair<std::int64_t, std::int64_t> now{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (now != stamp) {
      stamp = now;
      // passwd and group both hold "name:password:id:..." lines.
      if (auto text = ReadLane::shared().read_text(AT_FDCWD, path.c_str(), kTableLimit)) {
        names = parse_passwd_names(text->text);
      } else {
        stamp.reset();  // asked again next time
      }
    }
  }
  it = names.find(id);
  return it != names.end() ? it->second : std::to_string(id);
}

ProcessDetailsReader::ProcessDetailsReader(MachineRoots roots, Options options)
    : roots_(std::move(roots)), options_(std::move(options)) {
  if (options_.clock_ticks <= 0) options_.clock_ticks = ::sysconf(_SC_CLK_TCK);
  if (options_.clock_ticks <= 0) options_.clock_ticks = 100;
  if (options_.page_size <= 0) options_.page_size = ::sysconf(_SC_PAGESIZE);
  if (options_.page_size <= 0) options_.page_size = 4096;
  if (!options_.now_seconds) {
    options_.now_seconds = [] {
      const auto secs =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      return static_cast<std::uint64_t>(secs < 0 ? 0 : secs);
    };
  }
  users_.path = (roots_.etc / "passwd").string();
  groups_.path = (roots_.etc / "group").string();
}

// As the process table reckons it: /proc/stat's btime, else now less the
// uptime; kept once known, so every answer gives a process the same start.
std::uint64_t ProcessDetailsReader::boot_time(int proc_fd, std::uint64_t now) {
  if (boot_time_) return *boot_time_;
  if (const auto stat = ReadLane::shared().read_text(proc_fd, "stat", kTableLimit)) {
    boot_time_ = parse_proc_stat_machine(stat->text).boot_time;
  }
  if (!boot_time_) {
    if (const auto uptime = ReadLane::shared().read_text(proc_fd, "uptime", 128)) {
      if (auto up = parse_proc_uptime(uptime->text); up && *up <= now) boot_time_ = now - *up;
    }
  }
  return boot_time_.value_or(0);
}

std::optional<ProcessDetails> ProcessDetailsReader::read(const ProcessDetailsAsk& ask) {
  const ReadLane::Deadline reads(LaneClock::now() +
                                 (options_.deadline.count() > 0 ? options_.deadline : kDeadline));
  const std::lock_guard lock(mutex_);
  const Fd proc_fd(::open(roots_.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc_fd.get() < 0) return std::nullopt;
  char buf[4096];
  const auto st = read_stat(proc_fd.get(), ask.pid, buf);
  if (!st || st->starttime != ask.start_ticks) return std::nullopt;

  ProcessDetails d;
  d.pid = ask.pid;
  d.start_ticks = st->starttime;
  d.state = process_state_from_letter(st->state);
  d.nice = st->nice;
  d.threads = st->threads;
  d.resident = sysread::saturating_mul(st->rss, static_cast<std::uint64_t>(options_.page_size));
  const std::string comm(st->comm);
  if (st->ppid != 0) {
    d.parent_pid = st->ppid;
    char parent_buf[4096];
    if (const auto parent = read_stat(proc_fd.get(), st->ppid, parent_buf)) d.parent_name.assign(parent->comm);
  }
  const std::uint64_t now = options_.now_seconds();
  const std::uint64_t boot = boot_time(proc_fd.get(), now);
  if (boot != 0) {
    d.start_time = sysread::saturating_add(boot, st->starttime / static_cast<std::uint64_t>(options_.clock_ticks));
    d.run_time = now > d.start_time ? now - d.start_time : 0;
  }

  if (const auto status = lane_text(proc_fd.get(), ask.pid, "status", 8192)) {
    const ProcStatusDetails s = parse_proc_status_details(status->text);
    if (s.owner.uid) d.user = users_.name_of(*s.owner.uid);
    if (s.owner.gid) d.group = groups_.name_of(*s.owner.gid);
    if (s.threads) d.threads = s.threads;
    if (s.resident) d.resident = *s.resident;
    d.file_memory = s.file;
    d.shared_memory = s.shared;
    d.swapped = s.swapped;
  }
  if (const auto cgroup = lane_text(proc_fd.get(), ask.pid, "cgroup", 8192)) {
    d.application = application_of_cgroup(cgroup->text);
    if (d.application) {
      if (const auto path = systemd_cgroup_path(cgroup->text)) {
        d.application->app = std::make_shared<const ProcessApp>(classify_cgroup_path(*path));
      }
    }
  }

  // The links and descriptors: one job, owning what it touches.
  const int dup_fd = ::fcntl(proc_fd.get(), F_DUPFD_CLOEXEC, 0);
  if (dup_fd >= 0) {
    auto owned = std::make_shared<Fd>(dup_fd);
    auto result = std::make_shared<LinkRead>();
    const LaneClock::time_point until = ReadLane::read_deadline_of_frame();
    const auto outcome = ReadLane::shared().run(
        "details:" + std::to_string(ask.pid),
        [owned, result, pid = ask.pid, files = ask.files, gpu = ask.gpu, until] {
          read_links(owned->get(), pid, files, gpu, until, *result);
        },
        until);
    if (outcome == ReadLane::Outcome::done) {
      d.exe = std::move(result->exe);
      d.cwd = std::move(result->cwd);
      d.open_files = result->open_files;
      d.files = std::move(result->files);
      d.gpu_memory = result->gpu_memory;
    }
  }
  d.files_asked = ask.files;
  // Last, the two that wait on the process itself (io while it runs exec,
  // cmdline while its memory cannot be read): one that is stuck spends what
  // is left of the deadline, and nothing else waits behind it.
  if (const auto io_text = lane_text(proc_fd.get(), ask.pid, "io", 1024)) {
    if (const auto io = parse_proc_io(io_text->text)) {
      d.disk_read = io->read_bytes;
      d.disk_written = io->write_bytes > io->cancelled_write_bytes ? io->write_bytes - io->cancelled_write_bytes : 0;
    }
  }
  std::string first_arg;
  if (const auto cmdline = lane_text(proc_fd.get(), ask.pid, "cmdline", kCommandBytes)) {
    const std::vector<std::string> args = cmdline->cut ? split_nul_cut(cmdline->text) : split_nul(cmdline->text);
    if (!args.empty()) first_arg = args.front();
    d.cmd = joined(args);
  }

  // The kernel's 15 bytes of name, whole from the executable or the first
  // argument where it was cut, as the process list names it.
  d.name = comm;
  if (comm.size() >= kCommMax) {
    const std::string_view from_exe = d.exe ? base_name(*d.exe) : std::string_view();
    if (from_exe.starts_with(comm)) d.name.assign(from_exe);
    else if (base_name(first_arg).starts_with(comm)) d.name.assign(base_name(first_arg));
  }

  // Read while its pid went to another process: nothing of it is this one's.
  const auto after = read_stat(proc_fd.get(), ask.pid, buf);
  if (!after || after->starttime != ask.start_ticks) return std::nullopt;
  return d;
}

}  // namespace orbel
