// What the "Servicios" view costs the host, beside what "Procesos" costs it,
// on a machine run by systemd (bench/services_view.sh boots one in a
// container and runs this inside it, as root). Over SECONDS each:
//   - "Procesos": process_list (a 50-row window) once a second;
//   - "Servicios": units (system, a 50-row window) and unit_details of UNIT
//     (50 journal lines) once a second, as the view asks them; then units
//     alone, to tell the list's share;
//   - hidden: once the plug-in's idle (3 s) and its once-a-second tick have
//     passed after the last ask, nothing asked: this process's processor
//     time, its read calls, and the system bus's messages to or from its
//     connections (dbus-monitor);
//   - an action: unit_action restart of UNIT answered, beside `systemctl
//     restart UNIT` run to its end, REPEATS times each, alternating.
// Processor time is this process's user+system (getrusage, every thread:
// the plug-in's own thread and the read lane are in it).
// Usage: services_view_bench [SECONDS] [UNIT] [REPEATS]
//        services_view_bench --processes [SECONDS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_router.h"
#include "message_handler.h"
#include "plugins.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The plug-in stops following the units at its first once-a-second tick
// past this long after the last ask.
constexpr auto kIdle = 3s;
constexpr auto kTick = 1s;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

long switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

// Read calls this process made (every thread): /proc/self/io's syscr.
long read_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Asker {
  const orbel::MessageHandler& handler;
  int failures = 0;
  std::string last_error;

  // One answer, waited for (a plug-in answers from its own thread).
  orbel::CommandAnswer ask(const std::string& cmd, const nlohmann::json& args) {
    orbel::HostCommand message;
    message.cmd = cmd;
    message.args = args;
    auto answered = std::make_shared<std::promise<orbel::CommandAnswer>>();
    auto future = answered->get_future();
    handler.dispatch(message, [answered](orbel::CommandAnswer a) { answered->set_value(std::move(a)); });
    if (future.wait_for(120s) != std::future_status::ready) {
      ++failures;
      last_error = cmd + ": no answer in 120 s";
      return orbel::CommandAnswer::failure(last_error);
    }
    orbel::CommandAnswer a = future.get();
    if (!a.ok) {
      ++failures;
      last_error = cmd + ": " + a.json;
    }
    return a;
  }
};

struct Span {
  double cpu = 0, seconds = 0;
  long reads = 0, wakeups = 0;
  double from = 0, to = 0;  // realtime, for the bus monitor's timestamps
};

// `ask` once a second for `seconds`; the span ends a second after the last ask.
template <typename Ask>
Span once_a_second(int seconds, Ask ask) {
  Span s;
  s.from = wall_seconds();
  const double c0 = cpu_ms();
  const long r0 = read_calls(), w0 = switches();
  const auto t0 = Clock::now();
  auto next = t0;
  for (int i = 0; i < seconds; ++i) {
    ask();
    next += 1s;
    std::this_thread::sleep_until(next);
  }
  s.cpu = cpu_ms() - c0;
  s.reads = read_calls() - r0;
  s.wakeups = switches() - w0;
  s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  s.to = wall_seconds();
  return s;
}

pid_t spawn(const std::vector<std::string>& argv, const char* out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int run_to_end(const std::vector<std::string>& argv, const char* out_file = "/dev/null") {
  const pid_t pid = spawn(argv, out_file);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The system bus's unique names this process holds (busctl lists each
// connection's PID).
std::set<std::string> own_bus_names() {
  const std::string file = "/tmp/services-bench-names";
  run_to_end({"busctl", "--system", "list", "--unique", "--no-legend", "--no-pager"}, file.c_str());
  std::ifstream in(file);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    long pid = 0;
    if (fields >> name >> pid && pid == ::getpid()) names.insert(name);
  }
  std::remove(file.c_str());
  return names;
}

// dbus-monitor --profile: one line a message, tab-separated, its time second.
struct BusLine {
  double time = 0;
  std::string text;
  std::string kind;  // the message's type, and a call's or a signal's member
  bool ours = false;
};

std::vector<BusLine> bus_lines(const std::string& file, const std::set<std::string>& ours) {
  std::ifstream in(file);
  std::vector<BusLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    if (fields.size() < 3) continue;
    BusLine b;
    b.time = std::atof(fields[1].c_str());
    if (b.time <= 0) continue;
    b.text = line;
    b.kind = fields[0] == "mc" || fields[0] == "sig" ? fields[0] + " " + fields.back() : fields[0];
    for (const auto& f : fields) b.ours = b.ours || ours.count(f) > 0;
    lines.push_back(std::move(b));
  }
  return lines;
}

struct BusCount {
  int all = 0, ours = 0;
};

BusCount count_in(const std::vector<BusLine>& lines, double from, double to) {
  BusCount c;
  for (const auto& l : lines) {
    if (l.time < from || l.time >= to) continue;
    ++c.all;
    c.ours += l.ours ? 1 : 0;
  }
  return c;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  // --processes [SECONDS]: only the "Procesos" row, for a machine with more
  // processes than the container's handful (bench/services_view.sh runs it
  // on the host too).
  const bool processes_only = argc > 1 && std::string(argv[1]) == "--processes";
  if (processes_only) {
    --argc;
    ++argv;
  }
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string unit = argc > 2 ? argv[2] : "orbel-probe.service";
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  // As orbel-info builds its host: the plug-in registry over a collector
  // that reads a frame per ask, so each phase pays only for what it asks.
  const orbel::MachineRoots roots{};
  const auto collector = orbel::make_collector(roots, roots, orbel::SnapshotStart::OnDemand);
  const orbel::MessageHandler handler(orbel::make_plugin_registry(collector, roots),
                                      orbel::CommandRouter(roots, collector));
  Asker asker{handler, 0, {}};

  const nlohmann::json process_args = {{"offset", 0}, {"limit", 50}};
  const nlohmann::json units_args = {{"scope", "system"}, {"sort", "name"},    {"descending", false},
                                     {"filter", ""},      {"failed", false},   {"offset", 0},
                                     {"limit", 50}};
  const nlohmann::json details_args = {{"scope", "system"}, {"unit", unit}, {"lines", 50}};

  // "Procesos": a first ask for the processor shares' base, then the span.
  std::size_t processes_total = 0;
  if (auto first = asker.ask("plugin:system-info|process_list", process_args); first.ok) {
    processes_total = nlohmann::json::parse(first.json).value("total", std::size_t{0});
  }
  std::this_thread::sleep_for(1s);
  const Span processes =
      once_a_second(seconds, [&] { asker.ask("plugin:system-info|process_list", process_args); });
  const int process_failures = asker.failures;
  const auto share = [](const Span& s) { return s.seconds > 0 ? s.cpu / (s.seconds * 10.0) : 0; };
  const auto row = [&](const std::string& what, const Span& s) {
    std::printf("%-44s %9.1f %11.3f%% %9ld %9ld\n", what.c_str(), s.cpu, share(s), s.reads, s.wakeups);
  };
  const std::string title = "spans of " + std::to_string(seconds) + " s";
  if (processes_only) {
    row("Procesos, this machine: " + std::to_string(processes_total) + " processes", processes);
    return process_failures == 0 ? 0 : 1;
  }

  // "Servicios": the first ask connects, subscribes and lists; then the bus
  // is watched from before the span to the end of the hidden one.
  std::size_t units_total = 0;
  if (auto first = asker.ask("plugin:services|units", units_args); first.ok) {
    const auto v = nlohmann::json::parse(first.json);
    if (!v.value("available", false)) {
      std::fprintf(stderr, "services_view_bench: no systemd here: %s\n", first.json.c_str());
      return 1;
    }
    units_total = v.value("total", std::size_t{0});
  }
  asker.ask("plugin:services|unit_details", details_args);
  const std::set<std::string> ours = own_bus_names();
  const std::string monitor_file = "/tmp/services-bench-bus";
  const pid_t monitor = spawn({"stdbuf", "-oL", "dbus-monitor", "--system", "--profile"}, monitor_file.c_str());
  std::this_thread::sleep_for(1s);
  // The unit logs a line a second: the details' newest line should move with it.
  std::set<std::int64_t> newest_lines;
  int details_asked = 0;
  const Span services = once_a_second(seconds, [&] {
    asker.ask("plugin:services|units", units_args);
    const auto d = asker.ask("plugin:services|unit_details", details_args);
    ++details_asked;
    if (!d.ok) return;
    const auto v = nlohmann::json::parse(d.json, nullptr, false);
    if (v.is_object() && v.contains("journal") && v["journal"].is_array() && !v["journal"].empty()) {
      newest_lines.insert(v["journal"].back().value("time", std::int64_t{0}));
    }
  });
  // Where the cost is: the list alone.
  const Span units_only = once_a_second(seconds, [&] { asker.ask("plugin:services|units", units_args); });
  const int services_failures = asker.failures - process_failures;
  // The last ask was a second before the span's end.
  const double idle_from = units_only.to;
  std::this_thread::sleep_for(kIdle + kTick);
  const Span hidden = once_a_second(seconds, [] {});

  if (monitor > 0) {
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
  }
  const auto lines = bus_lines(monitor_file, ours);
  std::remove(monitor_file.c_str());
  const BusCount shown_bus = count_in(lines, services.from, services.to);
  const BusCount idle_bus = count_in(lines, idle_from, hidden.from);
  const BusCount hidden_bus = count_in(lines, hidden.from, hidden.to);

  // An action, beside systemctl doing the same, alternating.
  std::vector<double> action_ms, systemctl_ms;
  int action_failures = 0, systemctl_failures = 0;
  const nlohmann::json action_args = {{"scope", "system"}, {"unit", unit}, {"action", "restart"}};
  for (int i = 0; i < repeats; ++i) {
    // Each restart is a start, which systemd limits (5 in 10 s by default):
    // the limit is reset before each one, untimed.
    run_to_end({"systemctl", "reset-failed", unit});
    auto t0 = Clock::now();
    const int before = asker.failures;
    asker.ask("plugin:services|unit_action", action_args);
    action_ms.push_back(ms_since(t0));
    action_failures += asker.failures - before;
    run_to_end({"systemctl", "reset-failed", unit});
    t0 = Clock::now();
    systemctl_failures += run_to_end({"systemctl", "restart", unit}) == 0 ? 0 : 1;
    systemctl_ms.push_back(ms_since(t0));
  }

  std::printf("%-44s %9s %12s %9s %9s\n", title.c_str(), "CPU ms", "% of 1 CPU", "reads", "wakeups");
  row("Procesos: process_list (50 rows)", processes);
  row("Servicios: units (50 rows) + unit_details", services);
  row("Servicios: units (50 rows) alone", units_only);
  row("hidden, after the 3 s idle, nothing asked", hidden);
  std::printf("journal: the details' newest line seen at %zu different times over %d asks (a line a second logged)\n",
              newest_lines.size(), details_asked);
  std::printf("ratio Servicios/Procesos: %.2f (target: at most 1)\n",
              processes.cpu > 0 ? services.cpu / processes.cpu : 0.0);
  std::printf("processes: %zu, units: %zu; failed asks: Procesos %d, Servicios %d%s%s\n", processes_total,
              units_total, process_failures,
              services_failures, asker.last_error.empty() ? "" : "; last: ", asker.last_error.c_str());
  std::printf("system bus messages (dbus-monitor --profile), to or from this process's %zu connection(s) / all:\n",
              ours.size());
  std::printf("  while shown (%d s): %d / %d; idle wait (4 s): %d / %d; hidden (%d s): %d / %d (target 0)\n",
              seconds, shown_bus.ours, shown_bus.all, idle_bus.ours, idle_bus.all, seconds, hidden_bus.ours,
              hidden_bus.all);
  std::map<std::string, int> kinds;
  for (const auto& l : lines) {
    if (l.ours && l.time >= services.from && l.time < services.to) ++kinds[l.kind];
  }
  std::printf("  while shown, by kind:");
  for (const auto& [kind, n] : kinds) std::printf(" [%s] %d", kind.c_str(), n);
  std::printf("\n");
  for (const auto& l : lines) {
    if (l.time >= hidden.from && l.time < hidden.to) std::printf("  hidden: %s\n", l.text.c_str());
  }
  const double a = median(action_ms), c = median(systemctl_ms);
  std::printf("restart %s, median of %d: unit_action %.1f ms, systemctl %.1f ms, ratio %.2f", unit.c_str(), repeats, a,
              c, c > 0 ? a / c : 0.0);
  std::printf(" (failed: %d / %d)\n", action_failures, systemctl_failures);
  return 0;
}
