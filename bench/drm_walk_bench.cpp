// Cost of the DRM descriptor walks: an Intel adapter's load walks every
// process once per gpu_info answer; the process table's GPU column reads the
// three processes it shows once per top_processes answer. At this machine's
// process count and with extra sleeping processes (each holding six
// descriptors, as in a peer's measurement: 500 processes, 3,000 descriptors).
// Side by side in each round: the whole walk as it was before it kept a memo
// (opendir per process, readlink per descriptor, fdinfo of every DRM file),
// the whole walk now, and the three rows' walk.
// Usage: drm_walk_bench [rounds]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drm_usage.h"
#include "machine_file.h"
#include "sleepers.h"

namespace {

// The walk before this one: every process, a readlink per descriptor, the
// fdinfo of every file under /dev/dri.
std::size_t walk_before() {
  std::size_t clients = 0;
  DIR* procs = ::opendir("/proc");
  if (procs == nullptr) return 0;
  std::array<char, 16384> buf;
  while (const dirent* p = ::readdir(procs)) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    const int process = ::openat(dirfd(procs), p->d_name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (process < 0) continue;
    const int fd_dir = ::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    DIR* fds = fd_dir < 0 ? nullptr : ::fdopendir(fd_dir);
    if (fds == nullptr) {
      if (fd_dir >= 0) ::close(fd_dir);
      ::close(process);
      continue;
    }
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] < '0' || f->d_name[0] > '9') continue;
      char target[64];
      const ssize_t n = ::readlinkat(dirfd(fds), f->d_name, target, sizeof target);
      if (n <= 0 || !std::string_view(target, static_cast<std::size_t>(n)).starts_with("/dev/dri/")) continue;
      const std::string info = std::string("fdinfo/") + f->d_name;
      const auto text = orbel::read_machine_file_into(process, info.c_str(), buf.data(), buf.size());
      if (text && orbel::parse_drm_fdinfo(*text)) ++clients;
    }
    ::closedir(fds);
    ::close(process);
  }
  ::closedir(procs);
  return clients;
}

struct Count {
  std::size_t processes = 0;
  std::size_t descriptors = 0;
};

Count count_machine() {
  Count c;
  DIR* procs = ::opendir("/proc");
  while (const dirent* p = ::readdir(procs)) {
    if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;
    ++c.processes;
    const std::string path = std::string("/proc/") + p->d_name + "/fd";
    if (DIR* fds = ::opendir(path.c_str())) {
      while (const dirent* f = ::readdir(fds)) c.descriptors += f->d_name[0] != '.';
      ::closedir(fds);
    }
  }
  ::closedir(procs);
  return c;
}

template <typename F>
double median_ms(int rounds, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
  std::printf("%8s %9s %11s %12s %12s %12s %8s %12s\n", "extra", "processes", "descriptors", "before ms",
              "walk ms", "walk us/proc", "ratio", "3 rows us");
  for (const int target : {0, 500, 2000}) {
    const Count here = count_machine();
    const int extra = target == 0 ? 0 : std::max(0, target - static_cast<int>(here.processes));
    const orbel::bench::Sleepers sleepers(extra, 3);
    const Count c = count_machine();
    orbel::DrmWalker walker("/proc");
    walker.walk();  // the memo as it stands after the first answer
    // The rows: this program and its first two sleepers or neighbours.
    const std::vector<std::uint32_t> rows = {static_cast<std::uint32_t>(::getpid()), 1, 2};
    walker.walk(rows);
    // Interleaved, so the machine's noise falls on all alike.
    std::vector<double> before, now, shown;
    for (int i = 0; i < rounds; ++i) {
      before.push_back(median_ms(1, [] { walk_before(); }));
      now.push_back(median_ms(1, [&] { walker.walk(); }));
      shown.push_back(median_ms(1, [&] { walker.walk(rows); }));
    }
    auto median = [](std::vector<double>& v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double b = median(before), w = median(now), r = median(shown);
    std::printf("%8d %9zu %11zu %12.2f %12.2f %12.2f %8.2f %12.1f\n", extra, c.processes, c.descriptors, b, w,
                w * 1000.0 / static_cast<double>(c.processes), b / w, r * 1000.0);
  }
  return 0;
}
