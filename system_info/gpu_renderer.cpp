#include "gpu_renderer.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "ascii.h"
#include "egl_renderer.h"
#include "pci_display.h"

namespace orbel {

namespace fs = std::filesystem;

std::vector<fs::path> default_pci_ids_files(const MachineRoots& roots) {
  const fs::path root = roots.sys.parent_path();
  return {root / "usr/share/hwdata/pci.ids", root / "usr/share/misc/pci.ids"};
}

std::optional<std::string> read_gpu_renderer(const MachineRoots& roots) {
  return read_gpu_renderer(roots, default_pci_ids_files(roots));
}

std::optional<std::string> read_gpu_renderer(const MachineRoots& roots, const std::vector<fs::path>& pci_ids_files) {
  // A fixture tree has no GPU to ask; its answer must not depend on the test machine's.
  if (roots.is_live()) {
    if (auto renderer = query_egl_renderer()) return renderer;
  }
  return read_pci_display_name(roots.sys, pci_ids_files);
}

namespace {
std::once_flag g_machine_renderer_once;
std::optional<std::string> g_machine_renderer;
}  // namespace

const std::optional<std::string>& settle_machine_gpu_renderer(const std::optional<std::string>& from_display) {
  std::call_once(g_machine_renderer_once, [&] {
    g_machine_renderer = from_display ? from_display : read_gpu_renderer(MachineRoots{});
  });
  return g_machine_renderer;
}

const std::optional<std::string>& machine_gpu_renderer() { return settle_machine_gpu_renderer(std::nullopt); }

bool is_software_renderer(std::string_view renderer) {
  // Mesa's rasterisers (llvmpipe, softpipe, the classic swrast and its
  // "Software Rasterizer" name), Google's SwiftShader, and Windows' WARP as
  // Mesa's d3d12 driver shows it under WSL.
  static constexpr std::array<std::string_view, 6> kSoftware{
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "microsoft basic render driver"};
  const std::string lower = ascii_lowered(renderer);
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace orbel
