/*
 * Finds the bus of the system's or the user's service manager, opens a private connection to it,
 * and tells which units can have a cgroup. open_bus takes its address from bus_address and gives
 * null when there is no address or the connection fails. cgroup_interface and may_have_cgroup need
 * no bus: they judge by the unit's type and its active state.
 */
#include "systemd_bus.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "unit_name.h"

namespace orbel::services {

std::optional<std::string> bus_address(Scope scope) {
  if (scope == Scope::System) {
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    if (env != nullptr && *env != '\0') return std::string(env);
    return std::string("unix:path=/run/dbus/system_bus_socket");
  }
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env != nullptr && *env != '\0') return std::string(env);
  // Never the autolaunch GLib would fall back to: no bus is started for us.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code ec;
  // With XDG_RUNTIME_DIR=/run/user/1000 the socket is /run/user/1000/bus. The error_code overload
  // keeps a failed lookup from throwing; it ends as no address, like a missing socket.
  if (!std::filesystem::exists(socket, ec)) return std::nullopt;
  return "unix:path=" + socket.string();
}

GDBusConnection* open_bus(Scope scope) {
  const auto address = bus_address(scope);
  if (!address) return nullptr;
  GError* error = nullptr;
  // Blocks until the connection is made and authenticated. The caller owns the returned reference.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // The reason for a failure is dropped here; callers only see null.
  if (error != nullptr) g_error_free(error);
  if (bus != nullptr) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

std::optional<std::string> cgroup_interface(std::string_view unit) {
  const std::string_view type = unit_type(unit);
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {"service", "org.freedesktop.systemd1.Service"}, {"socket", "org.freedesktop.systemd1.Socket"},
      {"mount", "org.freedesktop.systemd1.Mount"},     {"swap", "org.freedesktop.systemd1.Swap"},
      {"slice", "org.freedesktop.systemd1.Slice"},     {"scope", "org.freedesktop.systemd1.Scope"},
  };
  for (const auto& [name, iface] : kTypes) {
    if (name == type) return std::string(iface);
  }
  // Timers, targets and other types not in the table end here.
  return std::nullopt;
}

// States in between, such as "activating" or "deactivating", pass; an empty state counts as not
// known and does not.
bool may_have_cgroup(std::string_view active) { return active != "inactive" && active != "failed" && !active.empty(); }

}  // namespace orbel::services
