// read_board_name: DMI's identity files, which the kernel lets every user read.
#include "board_name.h"
#include "text_file.h"

namespace orbel {

std::optional<std::string> read_board_name(const MachineRoots& roots) {
  const std::filesystem::path dmi = roots.sys / "class/dmi/id";
  return board_name_from({
      sysread::read_attribute(dmi / "board_vendor"),
      sysread::read_attribute(dmi / "board_name"),
      sysread::read_attribute(dmi / "sys_vendor"),
      sysread::read_attribute(dmi / "product_name"),
  });
}

}  // namespace orbel
