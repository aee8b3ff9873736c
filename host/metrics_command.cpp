#include "metrics_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "interval_wait.h"
#include "metrics.h"
#include "metrics_reader.h"
#include "unit_usage.h"

namespace orbel {

namespace {

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// ".NAME.prom.XXXXXX": hidden and not ending in .prom, so the textfile
// collector, which reads only *.prom, never reads one.
std::string temporary_pattern(const std::filesystem::path& file) {
  return (folder_of(file) / ("." + file.filename().string() + ".XXXXXX")).string();
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> textfile_problem(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.size() <= 5 || !name.ends_with(".prom")) {
    return "--textfile '" + file.string() +
           "' needs a file name ending in .prom: node_exporter's textfile collector reads only those";
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return "--textfile '" + file.string() + "' is a folder";
  }
  const std::filesystem::path folder = folder_of(file);
  if (::stat(folder.c_str(), &st) != 0) {
    return "--textfile's folder '" + folder.string() + "': " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "--textfile's folder '" + folder.string() + "' is not a folder";
  // Asked of the folder itself, as the writes will: permissions alone do not
  // tell (a read-only mount, root's rights).
  std::string probe = temporary_pattern(file);
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write in --textfile's folder '" + folder.string() + "': " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

bool replace_file(const std::filesystem::path& file, const std::string& text, std::string& why) {
  std::string temporary = temporary_pattern(file);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    why = "cannot create a file in '" + folder_of(file).string() + "': " + std::strerror(errno);
    return false;
  }
  // node_exporter runs as its own user: the file is for every reader.
  bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, text);
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    why = "cannot write '" + file.string() + "': " + std::strerror(error);
  }
  return ok;
}

namespace {

// How long the units' cgroups are awaited on the read lane.
constexpr std::chrono::milliseconds kUnitsWait{1000};

// The machine's figures, and systemd's units' when asked for.
class FiguresReader {
 public:
  explicit FiguresReader(const MetricsRequest& request)
      : reader_(request.roots, {request.top, request.nvml_library}), roots_(request.roots), units_(request.units) {}
  MetricsFigures read() {
    MetricsFigures figures = reader_.read();
    if (!units_) return figures;
    for (UnitUsage& u : read_unit_usage(roots_, kUnitsWait)) {
      figures.units.push_back({std::move(u.unit), u.cpu_seconds, u.memory_bytes, u.tasks});
    }
    return figures;
  }

 private:
  MetricsReader reader_;
  MachineRoots roots_;
  bool units_;
};

}  // namespace

int run_metrics(const MetricsRequest& request, const sigset_t& stops) {
  FiguresReader reader(request);
  if (!request.textfile) {
    std::cout << metrics_text(reader.read(), MetricsFormat::OpenMetrics) << std::flush;
    if (!std::cout) {
      std::cerr << "orbel-info: cannot write the metrics to standard output\n";
      return 1;
    }
    return 0;
  }
  // A stop is taken between writes, so it never leaves a half-written
  // temporary behind: the one write under way finishes (or is removed).
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // The collector reads Prometheus' text format: it passes OpenMetrics' unit
  // and end lines over, but serves counters named by their family (without
  // "_total") untyped.
  const auto write = [&](const MetricsFigures& figures) {
    std::string why;
    if (replace_file(*request.textfile, metrics_text(figures, MetricsFormat::Prometheus), why)) return true;
    std::cerr << "orbel-info: " << why << "\n";
    return false;
  };
  if (!request.every) return write(reader.read()) ? 0 : 1;

  // A first reading, unwritten, one interval before: every file's shares
  // then cover an interval.
  reader.read();
  double next = monotonic_seconds();
  for (unsigned long long written = 0; !request.count || written < *request.count; ++written) {
    next += *request.every;
    if (!wait_until(next, stops)) return 0;
    if (!write(reader.read())) return 1;
    // Fallen behind (a write or a wake-up later than the interval): the next
    // reading is a whole interval from now, never at once, so every reading's
    // shares cover an interval.
    next = std::max(next, monotonic_seconds());
  }
  return 0;
}

}  // namespace orbel
