// The plug-in "services": systemd's units of the system's manager and of the
// user's own, with their cgroup figures, one unit's details and journal, and
// start/stop/restart/enable/disable through systemd's own D-Bus methods.
//
// Everything runs on a thread of the plug-in's own with its own GMainContext:
// `handle` checks the arguments and hands the command over, never waiting on
// the bus, a job or a file. Nothing is connected, subscribed or read before
// the first "units"/"unit_details"; once neither is asked for `idle`, the
// subscription ends and the sampler stops.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "command.h"
#include "machine_roots.h"

namespace orbel {

class ServicesPlugin : public Plugin {
 public:
  struct Options {
    // Where the units' cgroups and their main processes are read.
    MachineRoots roots;
    // How long after the last ask the units are still followed and sampled.
    std::chrono::milliseconds idle{3000};
    // How long an action waits for its job to end once systemd took it.
    std::chrono::milliseconds job_bound{120000};
  };

  ServicesPlugin();
  explicit ServicesPlugin(Options options);
  ~ServicesPlugin() override;
  ServicesPlugin(const ServicesPlugin&) = delete;
  ServicesPlugin& operator=(const ServicesPlugin&) = delete;

  void handle(std::string_view command, const CommandArgs& args, Responder respond) override;

  // "units", "unit_details", "unit_action".
  static std::vector<std::string_view> command_names();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace orbel
