/*
 * Builds the collector and hands it to the plug-ins that answer commands. The make_collector
 * overloads differ only in where the NVML library names come from, and both end in collector_of.
 * The registry overloads that take roots make a collector first, then pass it to the one that
 * registers the plug-ins.
 */
#include "plugins.h"

#include <memory>

#include "local_machine.h"
#include "services_plugin.h"

namespace orbel {

namespace {

// `machine_nvml` goes to the provider and `devices_nvml` to the collector itself, so the two may
// name different libraries.
std::shared_ptr<Collector> collector_of(const MachineRoots& roots, std::optional<std::string> machine_nvml,
                                        const MachineRoots& devices, std::optional<std::string> devices_nvml,
                                        SnapshotStart start) {
  CollectorSources sources;
  sources.machine = make_machine_provider(roots, std::move(machine_nvml));
  sources.machine_roots = roots;
  sources.devices = devices;
  sources.nvml_library = std::move(devices_nvml);
  auto collector = std::make_shared<Collector>(std::move(sources));
  // The program's first frame is read now, before the page can ask.
  if (start == SnapshotStart::Full) collector->start();
  return collector;
}

}  // namespace

std::shared_ptr<Collector> make_collector(const MachineRoots& roots, const MachineRoots& devices, SnapshotStart start,
                                          std::optional<std::string> nvml_library) {
  // One name serves both sides, so nullopt here means no library for either, not the default.
  return collector_of(roots, nvml_library, devices, nvml_library, start);
}

std::shared_ptr<Collector> make_collector(const MachineRoots& roots, const MachineRoots& devices, SnapshotStart start) {
  // Each default is worked out from its own roots, because `devices` may be another tree than
  // `roots`.
  return collector_of(roots, default_nvml_library(roots), devices, default_nvml_library(devices), start);
}

PluginRegistry make_plugin_registry(std::shared_ptr<Collector> collector, const MachineRoots& services_roots) {
  PluginRegistry registry;
  // The collector is shared, so a caller that kept its own pointer reads through the same one.
  registry.add("system-info", std::make_shared<SystemInfoService>(std::move(collector)));
  ServicesPlugin::Options services;
  services.roots = services_roots;
  registry.add("services", std::make_shared<ServicesPlugin>(std::move(services)));
  return registry;
}

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start) {
  return make_plugin_registry(make_collector(roots, roots, start), roots);
}

PluginRegistry make_plugin_registry(const MachineRoots& roots, SnapshotStart start,
                                    std::optional<std::string> nvml_library) {
  return make_plugin_registry(make_collector(roots, roots, start, std::move(nvml_library)), roots);
}

}  // namespace orbel
