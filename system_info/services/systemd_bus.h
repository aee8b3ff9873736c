// What the plug-in and the metrics' unit reader share about systemd's bus:
// where each manager's bus is, and which units have a cgroup to read.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "unit_answers.h"

namespace orbel::services {

// The scope's bus address: DBUS_SYSTEM_BUS_ADDRESS or the system bus's
// socket; DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus (never a bus
// started for us). Nothing when the user's has neither.
std::optional<std::string> bus_address(Scope scope);

// A connection of our own to that bus (never the process's shared one, which
// would end the process when it closes); null when there is none.
GDBusConnection* open_bus(Scope scope);

// The interface of the unit's own type, which holds its ControlGroup (and a
// service's MainPID); nothing for types without a cgroup.
std::optional<std::string> cgroup_interface(std::string_view unit);

// A unit whose state may have a cgroup to read.
bool may_have_cgroup(std::string_view active);

}  // namespace orbel::services
