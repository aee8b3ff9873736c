// orbel-info COMMAND [JSON | --args JSON] [--root DIR] [--every SECONDS [--count N]]:
// answers a command exactly as the page would receive it and prints the JSON
// value; with --every, again and again from the one process, one value per line.
// orbel-info metrics ...: the machine's figures as metrics (metrics_command.h).
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_router.h"
#include "interval_wait.h"
#include "local_machine.h"
#include "metrics_command.h"
#include "message_handler.h"
#include "plugins.h"
#include "services_plugin.h"
#include "system_info_service.h"

namespace {

// The longest wait between two answers: a day.
constexpr double kLongestEvery = 86400.0;
// More processes than any machine runs; each adds two series.
constexpr unsigned long long kMostTop = 100000;

std::vector<std::string_view> services_commands() {
  static std::vector<std::string> whole;
  if (whole.empty()) {
    for (const std::string_view name : orbel::ServicesPlugin::command_names()) {
      whole.push_back("plugin:services|" + std::string(name));
    }
  }
  return {whole.begin(), whole.end()};
}

// The command lists come from the command tables themselves.
std::string usage_text() {
  const auto listed = [](const std::vector<std::string_view>& names) {
    std::string out;
    std::size_t column = 0;
    for (const std::string_view name : names) {
      if (column + name.size() + 1 > 76) {
        out += "\n";
        column = 0;
      }
      out += column == 0 ? "    " : " ";
      out += name;
      column += name.size() + (column == 0 ? 4 : 1);
    }
    return out + "\n";
  };
  return "usage: orbel-info COMMAND [JSON | --args JSON] [--root DIR] [--every SECONDS [--count N]]\n"
         "       orbel-info metrics [--root DIR] [--top N]\n"
         "                          [--textfile FILE.prom [--every SECONDS [--count N]]]\n"
         "\n"
         "Answers COMMAND as the Tessavik Orbel page would receive it and prints the\n"
         "JSON value. COMMAND is one of the program's own commands:\n" +
         listed(orbel::CommandRouter::command_names()) +
         "or one of the system-information plug-in's (their \"plugin:system-info|\"\n"
         "prefix may be left off):\n" +
         listed(orbel::SystemInfoService::command_names()) +
         "or one of the services plug-in's (systemd's units; given whole, as\n"
         "\"plugin:services|units\", with \"scope\": \"system\" or \"user\"):\n" +
         listed(services_commands()) +
         "\n"
         "  --args JSON      the command's arguments, a JSON object sent as the page\n"
         "                   sends them, e.g. '{\"sort\":\"memory\",\"limit\":5}'; the\n"
         "                   object may also follow COMMAND alone\n"
         "  --root DIR       read DIR/proc, DIR/sys, DIR/etc, DIR/dev (and the desktop\n"
         "                   files under DIR/usr, DIR/var and DIR/home) instead of\n"
         "                   the machine's\n"
         "  --every SECONDS  answer every SECONDS (a number above 0, fractions allowed),\n"
         "                   one JSON value per line, until N answers or SIGINT/SIGTERM;\n"
         "                   rates, processor use and GPU shares are over the interval\n"
         "                   (a first reading is taken, unprinted, one interval before;\n"
         "                   \"history\" prints only the samples new since the last line)\n"
         "  --count N        stop after N answers (a whole number above 0)\n"
         "  --help           show this text\n"
         "\n"
         "metrics prints the machine's figures as OpenMetrics text:\n"
         "  --top N          add the N processes holding the most memory (1 to 100000)\n"
         "  --textfile FILE.prom\n"
         "                   write them instead to FILE.prom in Prometheus' text format,\n"
         "                   for node_exporter's textfile collector, replacing the file\n"
         "                   whole; with --every, again every SECONDS until N writes or\n"
         "                   SIGINT/SIGTERM (exit 1 when a write fails)\n"
         "\n"
         "With --root, the proprietary NVIDIA driver's figures are read only through\n"
         "the library named by ORBEL_NVML_LIBRARY (a test's stand-in).\n"
         "\n"
         "Exit status: 0 success answers (and an end by SIGINT or SIGTERM), 1 an error\n"
         "answer (which ends --every), 2 usage error.\n";
}

int usage_error(const std::string& why) {
  std::cerr << "orbel-info: " << why << "\n" << usage_text();
  return 2;
}

// A machine tree is a folder with a proc folder in it; anything else would
// answer as an empty machine.
bool is_machine_tree(const std::string& root) {
  std::error_code ec;
  return !root.empty() && std::filesystem::is_directory(root, ec) &&
         std::filesystem::is_directory(std::filesystem::path(root) / "proc", ec);
}

// A fixture tree never loads the machine's own driver library: only a
// stand-in that the caller names.
std::optional<std::string> fixture_nvml_library() {
  const char* path = std::getenv("ORBEL_NVML_LIBRARY");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

// The whole text as a number of seconds above 0; "1", "0.5", "2.25".
std::optional<double> parse_seconds(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (value <= 0 || value > kLongestEvery) return std::nullopt;
  return value;
}

std::optional<unsigned long long> parse_count(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || end == text.data() || value == 0) return std::nullopt;
  return value;
}

// One answer, waited for: a plug-in may answer from its own thread.
orbel::CommandAnswer answer(const orbel::MessageHandler& handler, const std::string& cmd,
                            const nlohmann::json& args = nlohmann::json::object()) {
  orbel::HostCommand message;
  message.cmd = cmd;
  message.args = args;
  std::promise<orbel::CommandAnswer> answered;
  auto answer_future = answered.get_future();
  handler.dispatch(message, [&answered](orbel::CommandAnswer a) { answered.set_value(std::move(a)); });
  return answer_future.get();
}

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::optional<std::string> root;
  std::optional<double> every;
  std::optional<unsigned long long> count;
  nlohmann::json args = nlohmann::json::object();
  bool args_given = false;
  std::optional<unsigned long long> top;
  std::optional<std::string> textfile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text();
      return 0;
    }
    // "--name value" or "--name=value".
    auto value_of = [&](const std::string& name) -> std::optional<std::string> {
      if (arg == name) {
        if (i + 1 >= argc) return std::nullopt;
        return std::string(argv[++i]);
      }
      return arg.substr(name.size() + 1);
    };
    auto is = [&arg](const std::string& name) { return arg == name || arg.starts_with(name + "="); };
    if (is("--root")) {
      root = value_of("--root");
      if (!root) return usage_error("--root needs a directory");
    } else if (is("--args")) {
      const auto text = value_of("--args");
      if (!text) return usage_error("--args needs a JSON object");
      // Parsed without exceptions: bad JSON is a usage error, not an abort.
      args = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (!args.is_object()) return usage_error("--args needs a JSON object, such as '{\"count\":5}'");
      args_given = true;
    } else if (is("--every")) {
      const auto text = value_of("--every");
      every = text ? parse_seconds(*text) : std::nullopt;
      if (!every) return usage_error("--every needs a number of seconds above 0, at most a day");
    } else if (is("--count")) {
      const auto text = value_of("--count");
      count = text ? parse_count(*text) : std::nullopt;
      if (!count) return usage_error("--count needs a whole number above 0");
    } else if (is("--top")) {
      const auto text = value_of("--top");
      top = text ? parse_count(*text) : std::nullopt;
      if (!top || *top > kMostTop) return usage_error("--top needs a whole number from 1 to 100000");
    } else if (is("--textfile")) {
      textfile = value_of("--textfile");
      if (!textfile || textfile->empty()) return usage_error("--textfile needs a file name ending in .prom");
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (command.empty()) {
      command = arg;
    } else if (!args_given && arg.starts_with('{')) {
      // The arguments may follow the command as they are: the same as --args.
      args = nlohmann::json::parse(arg, nullptr, /*allow_exceptions=*/false);
      if (!args.is_object()) return usage_error("the arguments after the command must be a JSON object");
      args_given = true;
    } else {
      return usage_error("one command at a time");
    }
  }
  if (command.empty()) return usage_error("no command given");
  if (count && !every) return usage_error("--count goes with --every");
  const bool metrics = command == "metrics";
  if (!metrics && (top || textfile)) return usage_error("--top and --textfile go with metrics");
  if (metrics && args_given) return usage_error("metrics takes no --args");
  // Each answer is one whole exposition, which a second one after it would break.
  if (metrics && every && !textfile) return usage_error("metrics takes --every only with --textfile");
  if (root && !is_machine_tree(*root)) {
    std::cerr << "orbel-info: --root '" << *root << "' is not a folder with a proc folder in it\n";
    return 2;
  }
  if (metrics && textfile) {
    if (const auto problem = orbel::textfile_problem(*textfile)) {
      std::cerr << "orbel-info: " << *problem << "\n";
      return 2;
    }
  }

  // Stops are taken by sigtimedwait between answers, never mid-answer: blocked
  // before any thread starts, so every thread inherits the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  if (every) pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const orbel::MachineRoots roots = root ? orbel::MachineRoots::under(*root) : orbel::MachineRoots{};
  if (metrics) {
    return orbel::run_metrics({roots, root ? fixture_nvml_library() : orbel::default_nvml_library(roots),
                               static_cast<std::size_t>(top.value_or(0)),
                               textfile ? std::optional<std::filesystem::path>(*textfile) : std::nullopt, every, count},
                              stops);
  }
  // No thread: each answer reads the frame it is made from, only what its
  // command needs beyond the second's base figures, and a read that blocks
  // is given up at the frame's deadline.
  const auto collector =
      root ? orbel::make_collector(roots, roots, orbel::SnapshotStart::OnDemand, fixture_nvml_library())
           : orbel::make_collector(roots, roots, orbel::SnapshotStart::OnDemand);
  orbel::MessageHandler handler(orbel::make_plugin_registry(collector, roots), orbel::CommandRouter(roots, collector));

  const bool plugin = command.starts_with("plugin:") || !orbel::CommandRouter::is_own_command(command);
  const std::string cmd = plugin && !command.starts_with("plugin:") ? "plugin:system-info|" + command : command;

  if (!every) {
    const orbel::CommandAnswer once = answer(handler, cmd, args);
    std::cout << once.json << "\n";
    return once.ok ? 0 : 1;
  }

  // Each answer reads a new frame, so shares and rates cover the interval.
  // The history is asked, as the page asks, only for the samples after the
  // last one printed.
  const bool history = cmd == "plugin:system-info|history";
  nlohmann::json history_args = args;
  auto reading = [&] {
    if (history) {
      orbel::CommandAnswer got = answer(handler, cmd, history_args);
      if (got.ok) history_args["after"] = nlohmann::json::parse(got.json).at("next");
      return got;
    }
    return answer(handler, cmd, args);
  };
  double next = orbel::monotonic_seconds();
  if (const orbel::CommandAnswer first = reading(); !first.ok) {
    std::cout << first.json << std::endl;
    return 1;
  }
  for (unsigned long long printed = 0; !count || printed < *count; ++printed) {
    next += *every;
    if (!orbel::wait_until(next, stops)) return 0;
    const orbel::CommandAnswer now = reading();
    std::cout << now.json << std::endl;
    if (!now.ok) return 1;
    // An answer longer than the interval: the next one follows at once, from now.
    next = std::max(next, orbel::monotonic_seconds() - *every);
  }
  return 0;
}
