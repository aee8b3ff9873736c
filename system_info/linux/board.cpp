// read_dmi_identity: DMI's identity files, which the kernel lets every user read.
#include "board.h"

#include "text_file.h"

namespace orbel {

DmiIdentity read_dmi_identity(const MachineRoots& roots) {
  const std::filesystem::path dmi = roots.sys / "class/dmi/id";
  return {
      sysread::read_attribute(dmi / "board_vendor"),
      sysread::read_attribute(dmi / "board_name"),
      sysread::read_attribute(dmi / "sys_vendor"),
      sysread::read_attribute(dmi / "product_name"),
  };
}

}  // namespace orbel
