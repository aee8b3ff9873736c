// The display adapter's renderer string, answered to the page by
// "get_gpu_renderer": the web view masks the one its WebGL context reports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine_roots.h"

namespace orbel {

// hwdata's pci.ids (and the older misc/ copy) under the machine's root, the
// directory that holds its sys/ tree.
std::vector<std::filesystem::path> default_pci_ids_files(const MachineRoots& roots);

// On the live machine: the GPU's own OpenGL renderer string (an EGL query,
// e.g. "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"); else, and always for a
// fixture tree, the display controller's PCI name ("Intel Corporation UHD
// Graphics 620"); else nothing.
std::optional<std::string> read_gpu_renderer(const MachineRoots& roots);
std::optional<std::string> read_gpu_renderer(const MachineRoots& roots,
                                             const std::vector<std::filesystem::path>& pci_ids_files);

// read_gpu_renderer of the live machine, found on the first call and kept for
// the run: the adapter does not change, and the EGL query costs a driver load.
// Safe to call from any thread, but in the desktop program the renderer is
// settled on the main thread once GTK has opened the display (below): the
// EGL query opens a display connection of its own, which must not race
// GTK's (Xlib is not thread-safe).
const std::optional<std::string>& machine_gpu_renderer();

// Settles machine_gpu_renderer for the run, if nothing has yet: with
// `from_display` (the renderer the open display draws with, found by the
// shell) when it has a value, else with the machine's own query. Returns it.
const std::optional<std::string>& settle_machine_gpu_renderer(const std::optional<std::string>& from_display);

// Whether a renderer string names a software rasteriser (llvmpipe, softpipe,
// swrast, SwiftShader, ...), i.e. there is no GPU doing the drawing.
bool is_software_renderer(std::string_view renderer);

}  // namespace orbel
