/*
 * Pairs systemd units with figures read from their cgroups. The bus is asked first for unit names
 * and ControlGroup paths and is closed before any cgroup is read. The paths are then joined to the
 * unified mount and read in one job on the shared lane. Failing to get a bus, a unit list or a
 * mount, or a job that isn't done in time, gives an empty result.
 */
#include "unit_usage.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "read_lane.h"
#include "systemd_bus.h"
#include "unit_cgroup.h"

namespace orbel {

namespace {

constexpr int kCallTimeoutMs = 5000;

// The caller owns the returned reply and must unref it. Null stands for every failure, including a
// reply whose type is not `reply`, as the error itself is dropped.
GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
               const char* reply) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.systemd1", path, iface, method, args, G_VARIANT_TYPE(reply),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

// Unit name and ControlGroup of every unit that has one now.
std::vector<std::pair<std::string, std::string>> units_with_cgroups(GDBusConnection* bus) {
  std::vector<std::pair<std::string, std::string>> out;
  GVariant* listed = call(bus, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", "ListUnits", nullptr,
                          "(a(ssssssouso))");
  if (listed == nullptr) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(listed, "(a(ssssssouso))", &iter);
  const gchar *name, *description, *load, *active, *sub, *following, *path, *job_type, *job_path;
  guint32 job_id = 0;
  // The "&" strings are borrowed from `listed`, so it is released only after the loop; `out` keeps
  // its own copies.
  while (g_variant_iter_next(iter, "(&s&s&s&s&s&s&ou&s&o)", &name, &description, &load, &active, &sub, &following,
                             &path, &job_id, &job_type, &job_path)) {
    const auto iface = services::cgroup_interface(name);
    if (!iface || !services::may_have_cgroup(active)) continue;
    GVariant* got = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", iface->c_str(), "ControlGroup"), "(v)");
    // A unit can go away between the listing and this call, so a failure skips that unit alone.
    if (got == nullptr) continue;
    GVariant* inner = nullptr;
    g_variant_get(got, "(v)", &inner);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
      std::string cgroup = g_variant_get_string(inner, nullptr);
      if (!cgroup.empty()) out.emplace_back(name, std::move(cgroup));
    }
    g_variant_unref(inner);
    g_variant_unref(got);
  }
  g_variant_iter_free(iter);
  g_variant_unref(listed);
  return out;
}

}  // namespace

std::vector<UnitUsage> read_unit_usage(const MachineRoots& roots, std::chrono::milliseconds wait) {
  std::vector<UnitUsage> usage;
  GDBusConnection* bus = services::open_bus(services::Scope::System);
  if (bus == nullptr) return usage;
  const auto units = units_with_cgroups(bus);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  const auto mount = services::find_unified_cgroup(roots);
  if (!mount || units.empty()) return usage;

  // Held by shared_ptr because the job may still be running after this function has stopped
  // waiting and returned.
  struct Shared {
    std::mutex mutex;
    std::map<std::string, services::CgroupReading> readings;
  };
  auto shared = std::make_shared<Shared>();
  std::vector<std::pair<std::string, std::filesystem::path>> dirs;
  for (const auto& [unit, cgroup] : units) {
    // The leading "/" is dropped because joining an absolute path would replace the mount:
    // "/system.slice/a.service" must become "system.slice/a.service" under it.
    if (services::is_cgroup_path(cgroup)) dirs.emplace_back(unit, *mount / cgroup.substr(1));
  }
  const auto outcome = ReadLane::shared().run(
      "services-usage",
      [shared, dirs = std::move(dirs)] {
        // Filled without the lock, which is then held only for the move.
        std::map<std::string, services::CgroupReading> readings;
        for (const auto& [unit, dir] : dirs) readings[unit] = services::read_cgroup(dir, services::SampleClock::now());
        std::lock_guard lock(shared->mutex);
        shared->readings = std::move(readings);
      },
      std::chrono::steady_clock::now() + wait);
  if (outcome != ReadLane::Outcome::done) return usage;
  std::lock_guard lock(shared->mutex);
  // The map's order gives the ordering by unit name.
  for (const auto& [unit, r] : shared->readings) {
    if (!r.present) continue;
    UnitUsage u{unit, std::nullopt, r.memory, r.tasks};
    // Microseconds to seconds: 2500000 becomes 2.5; a missing figure stays empty, not zero.
    if (r.usage_usec) u.cpu_seconds = static_cast<double>(*r.usage_usec) / 1e6;
    usage.push_back(std::move(u));
  }
  return usage;
}

}  // namespace orbel
