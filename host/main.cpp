// Tessavik Orbel: registers the system-information plug-in and the command
// router, makes the configuration and runs the window until it is closed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "builtin_api.h"
#include "command_router.h"
#include "message_handler.h"
#include "plugins.h"
#include "shell/automation.h"
#include "shell/desktop_opener.h"
#include "shell/shell.h"
#include "shell/startup_error.h"
#include "shell/window_queries.h"

namespace {
// How long a closed window waits for a command already running.
constexpr std::chrono::milliseconds kCloseGrace{50};
}  // namespace

int main(int argc, char** argv) {
  // No thread of ours starts before GTK has opened the display: one that
  // opened a display connection of its own (the GPU renderer query) beside
  // GTK's made launches fail with "cannot open display" or stall. The shell
  // asks the renderer of GTK's own display once it is open.
  // The collector is the one thread that starts sooner: it reads /proc and
  // /sys only, and opens no display.
  const orbel::MachineRoots machine;
  // Test builds may answer the program's own commands, and take the
  // history's adapter and temperature, from a fixture machine; the plug-in
  // keeps reading this one.
  std::optional<orbel::MachineRoots> fixture;
  try {
    fixture = orbel::e2e_machine_roots();
  } catch (const std::runtime_error& error) {
    std::cerr << orbel::startup_failure_line(error.what()) << "\n";
    return orbel::kStartupFailureStatus;
  }
  // Test builds may make reads of some files block, to show the figures go on meanwhile.
  orbel::e2e_stall_reads();
  // The one reader of the machine: its thread reads a frame at once and one a second.
  const auto collector = orbel::make_collector(machine, fixture.value_or(machine));
  orbel::PluginRegistry plugins = orbel::make_plugin_registry(collector);
  orbel::CommandRouter router(fixture.value_or(machine), collector);
  const orbel::AppConfig& config = orbel::app_config();

  orbel::GtkWindowQueries window_queries;
  // The queries object outlives the built-in API: both live until main returns.
  auto queries = std::shared_ptr<orbel::WindowQueries>(&window_queries, [](orbel::WindowQueries*) {});
  auto builtin = std::make_shared<orbel::BuiltinApiService>(
      config, orbel::BuiltinApiDeps{orbel::open_with_desktop, queries, orbel::shell_version()});
  // Commands that read the machine run on the handler's own worker, in the
  // order the page sent them, so the window never waits for a reading. Its
  // thread starts with the first command, long after GTK has opened the
  // display, and ends before anything its jobs use is destroyed.
  const orbel::MessageHandler handler(std::move(plugins), std::move(router), builtin, orbel::CommandThread::worker);

  // Arguments are ignored, except the one WebKitWebDriver passes to builds
  // made for automated tests.
  const bool automation = orbel::automation_requested(argc, argv);
  const int status = orbel::run_shell({config, handler, *builtin, window_queries, automation});
  // The window is gone: queued commands are dropped, and a reading still under
  // way (a process table of thousands, a sysfs file that blocks) is not waited
  // for beyond a moment. Its answer has nowhere to go, and the objects it uses
  // must outlive it, so the process then ends without running destructors.
  const bool commands_ended = handler.stop(kCloseGrace);
  const bool opener_ended = builtin->stop(kCloseGrace);
  // The collector's thread reads the machine once a second: ended, or the
  // process ends under it without destructors, as for the commands.
  const bool collector_ended = collector->stop(kCloseGrace);
  if (!commands_ended || !opener_ended || !collector_ended) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
