// Why a process the person chose was not signalled or its priority not
// changed, as the readers say it, and the words the page shows for each: the
// texts live here, with the answers, not with the readers.
#pragma once

#include <string_view>

namespace orbel {

enum class ProcessRefusal {
  ended,          // gone, or its pid now belongs to another process
  not_permitted,  // the program's own rights do not reach it
  of_the_system,  // pid 0 or 1, a kernel thread
  of_orbel,       // the program itself or one of its processes
  // Only a priority: a nice value below the process's own asked without the
  // right to raise it (RLIMIT_NICE, CAP_SYS_NICE); its owner is this user.
  raise_not_permitted,
  // The machine read cannot act on processes (a machine tree, not this one).
  unsupported,
};

// The text an "end_process" answer carries.
constexpr std::string_view end_refusal_text(ProcessRefusal why) {
  switch (why) {
    case ProcessRefusal::ended: return "El proceso ya terminó";
    case ProcessRefusal::not_permitted:
    case ProcessRefusal::raise_not_permitted: return "No tienes permiso para finalizar este proceso";
    case ProcessRefusal::of_the_system: return "Este proceso es del sistema y no se puede finalizar";
    case ProcessRefusal::of_orbel: return "Este proceso es parte de Tessavik Orbel y no se puede finalizar";
    case ProcessRefusal::unsupported: return "Este equipo no permite finalizar procesos desde Tessavik Orbel";
  }
  return "El proceso ya terminó";
}

// The text a "set_priority" answer carries.
constexpr std::string_view priority_refusal_text(ProcessRefusal why) {
  switch (why) {
    case ProcessRefusal::ended: return "El proceso ya terminó";
    case ProcessRefusal::not_permitted: return "No tienes permiso para cambiar la prioridad de este proceso";
    case ProcessRefusal::raise_not_permitted: return "No tienes permiso para subir la prioridad de este proceso";
    case ProcessRefusal::of_the_system: return "Este proceso es del sistema y no se puede cambiar su prioridad";
    case ProcessRefusal::of_orbel: return "Este proceso es parte de Tessavik Orbel y no se puede cambiar su prioridad";
    case ProcessRefusal::unsupported: return "Este equipo no permite cambiar la prioridad desde Tessavik Orbel";
  }
  return "El proceso ya terminó";
}

}  // namespace orbel
