#include "system_snapshot.h"

namespace orbel {

SystemSnapshot::SystemSnapshot(std::unique_ptr<MachineProvider> machine) : machine_(std::move(machine)) {
  with([](MachineProvider& m) {
    m.refresh_memory();
    m.refresh_processors();
    m.refresh_processes(ProcessRefresh::Everything);
  });
}

}  // namespace orbel
