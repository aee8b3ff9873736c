// orbel-info COMMAND [--root DIR]: answers one command exactly as the page
// would receive it and prints the JSON value.
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_router.h"
#include "message_handler.h"
#include "plugins.h"
#include "system_info_service.h"

namespace {

// The command lists come from the command tables themselves.
std::string usage() {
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
  return "usage: orbel-info COMMAND [--root DIR]\n"
         "\n"
         "Answers COMMAND as the Tessavik Orbel page would receive it and prints the\n"
         "JSON value. COMMAND is one of the program's own commands:\n" +
         listed(orbel::CommandRouter::command_names()) +
         "or one of the system-information plug-in's (their \"plugin:system-info|\"\n"
         "prefix may be left off):\n" +
         listed(orbel::SystemInfoService::command_names()) +
         "\n"
         "  --root DIR  read DIR/proc, DIR/sys, DIR/etc and DIR/dev instead of the machine's\n"
         "  --help      show this text\n"
         "\n"
         "With --root, gpu_info reads the proprietary NVIDIA driver's figures only\n"
         "through the library named by ORBEL_NVML_LIBRARY (a test's stand-in).\n"
         "\n"
         "Exit status: 0 success answer, 1 error answer, 2 usage error.\n";
}

int usage_error(const std::string& why) {
  std::cerr << "orbel-info: " << why << "\n" << usage();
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

}  // namespace

int main(int argc, char** argv) {
  std::string command;
  std::optional<std::string> root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage();
      return 0;
    }
    if (arg == "--root") {
      if (i + 1 >= argc) return usage_error("--root needs a directory");
      root = argv[++i];
    } else if (arg.starts_with("--root=")) {
      root = arg.substr(7);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (command.empty()) {
      command = arg;
    } else {
      return usage_error("one command at a time");
    }
  }
  if (command.empty()) return usage_error("no command given");
  if (root && !is_machine_tree(*root)) {
    std::cerr << "orbel-info: --root '" << *root << "' is not a folder with a proc folder in it\n";
    return 2;
  }

  const orbel::MachineRoots roots = root ? orbel::MachineRoots::under(*root) : orbel::MachineRoots{};
  // Only what the command needs is read: one bad file elsewhere, or a
  // machine of many processes, must not hold up "hostname".
  orbel::MessageHandler handler(orbel::make_plugin_registry(roots, orbel::SnapshotStart::OnDemand),
                                root ? orbel::CommandRouter(roots, fixture_nvml_library()) : orbel::CommandRouter(roots));

  orbel::HostCommand message;
  const bool qualified = command.starts_with("plugin:");
  message.cmd = qualified || orbel::CommandRouter::is_own_command(command) ? command : "plugin:system-info|" + command;

  // A plug-in may answer from its own thread; wait for that one answer.
  std::promise<orbel::CommandAnswer> answered;
  auto answer_future = answered.get_future();
  handler.dispatch(message, [&answered](orbel::CommandAnswer answer) { answered.set_value(std::move(answer)); });
  const orbel::CommandAnswer answer = answer_future.get();
  std::cout << answer.json << "\n";
  return answer.ok ? 0 : 1;
}
