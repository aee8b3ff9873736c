// The "services" plug-in against a stand-in systemd manager on a private
// dbus-daemon of the test's own: the list and how it follows signals, actions
// answered when their job ends, refusals and failures in the program's own
// texts, and no bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services_plugin.h"
#include "unit_usage.h"
#include "../support/eventually.h"
#include "../support/orbel_info_run.h"
#include "../support/temp_tree.h"

// Passed to posix_spawnp below, so that dbus-daemon, and whatever the bus activates, starts with
// the environment this test program has.
extern char** environ;

namespace orbel {
namespace {

using testing::eventually;
using testing::TempTree;
using namespace std::chrono_literals;

constexpr auto kLong = std::chrono::seconds(30);

// A dbus-daemon of the test's own on a socket in a temporary folder.
class PrivateBus {
 public:
  // `activate`: the command the bus runs to provide org.freedesktop.systemd1
  // when a call asks for it and nobody owns it (none: the name cannot be activated).
  explicit PrivateBus(const std::string& activate = "") {
    // The socket lies in the instance's own folder, so several buses can run side by side: some
    // tests start a second and a third next to the fixture's.
    const std::string socket = (dir_ / "bus").string();
    std::string services;
    // Without a service file and a servicedir entry the daemon has no way to start the name, so a
    // call to org.freedesktop.systemd1 fails at once while nobody owns it. With them the daemon
    // runs the command and holds the call until the name is taken, the command fails or its own
    // time runs out.
    if (!activate.empty()) {
      dir_.write("services/org.freedesktop.systemd1.service",
                 "[D-BUS Service]\nName=org.freedesktop.systemd1\nExec=" + activate + "\n");
      services = "<servicedir>" + (dir_ / "services").string() + "</servicedir>";
    }
    // The configuration replaces the standard ones and includes none of them, so services
    // installed on the machine cannot be activated here. The policy has to be spelled out: with no
    // rule that allows it, the daemon refuses to let a client own a name, and FakeSystemd could
    // not become org.freedesktop.systemd1.
    dir_.write("bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
                   socket + "</listen>" + services +
                   "<auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    // With --nofork the daemon stays the very process that was spawned, so pid_ is the one to
    // signal and to reap in the destructor.
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--nopidfile", nullptr};
    // posix_spawnp returns an error number and does not promise a useful pid when it fails, so
    // pid_ goes back to -1. Both the readiness check and the destructor act only on a pid above
    // zero; a kill with -1 would signal every process it may.
    if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    address_ = "unix:path=" + socket;
    // Ready once a client gets through.
    ready_ = pid_ > 0 && eventually(
                            [this] {
                              // The spawn returns before the daemon listens. An attempt fails
                              // while the socket is missing or the handshake is incomplete, and is
                              // then made again; the first connection that succeeds is closed, as
                              // it was only a probe.
                              GDBusConnection* c = connect();
                              if (c == nullptr) return false;
                              g_dbus_connection_close_sync(c, nullptr, nullptr);
                              g_object_unref(c);
                              return true;
                            },
                            kLong);
  }
  // Waiting for the process matters as much as ending it. The folder is a member and goes only
  // after this body, so the daemon is gone before its socket and configuration are, and whoever
  // destroys the bus knows that it has ended when the destructor returns.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  // Opens a new connection on each call, which the caller must close and unref; null on failure,
  // with the reason dropped. The message-bus flag makes GDBus say Hello and get a unique name.
  // Unlike the shared connections of g_bus_get, these do not exit the process when the bus goes
  // away, which the lost-bus test needs.
  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  TempTree dir_;
  pid_t pid_ = -1;
  std::string address_;
  bool ready_ = false;
};

// The order of the interfaces is part of the contract: index 0 is registered on the manager's
// object, indexes 1 and 2 on every unit's object. GDBus checks calls and replies against these
// signatures and refuses undeclared methods itself, so a method added to on_method must be
// declared here too.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.freedesktop.systemd1.Manager">
  <method name="ListUnits"><arg type="a(ssssssouso)" direction="out"/></method>
  <method name="Subscribe"/><method name="Unsubscribe"/><method name="Reload"/>
  <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="LoadUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="StartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="StopUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="RestartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="EnableUnitFiles"><arg type="as" direction="in"/><arg type="b" direction="in"/><arg type="b" direction="in"/>
   <arg type="b" direction="out"/><arg type="a(sss)" direction="out"/></method>
  <method name="DisableUnitFiles"><arg type="as" direction="in"/><arg type="b" direction="in"/>
   <arg type="a(sss)" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.systemd1.Unit">
  <property name="Description" type="s" access="read"/><property name="LoadState" type="s" access="read"/>
  <property name="ActiveState" type="s" access="read"/><property name="SubState" type="s" access="read"/>
  <property name="FragmentPath" type="s" access="read"/><property name="UnitFileState" type="s" access="read"/>
  <property name="StateChangeTimestamp" type="t" access="read"/>
 </interface>
 <interface name="org.freedesktop.systemd1.Service">
  <property name="MainPID" type="u" access="read"/><property name="ControlGroup" type="s" access="read"/>
 </interface>
</node>)xml";

// What the fake knows of one unit. The defaults describe a loaded, running service without a
// cgroup, unit file or main process, so a test names only what it cares about: {"Broken",
// "loaded", "failed", "failed"} leaves the rest empty or zero.
struct FakeUnit {
  // Needed by the map of units, whose operator[] makes an empty unit before it is assigned.
  FakeUnit() = default;
  FakeUnit(std::string d, std::string l = "loaded", std::string a = "active", std::string s = "running",
           std::string cg = "", std::string frag = "", std::string fs = "", std::uint32_t pid = 0,
           std::uint64_t since_usec = 0)
      : description(std::move(d)), load(std::move(l)), active(std::move(a)), sub(std::move(s)), cgroup(std::move(cg)),
        fragment(std::move(frag)), file_state(std::move(fs)), main_pid(pid), since(since_usec) {}
  std::string description, load = "loaded", active = "active", sub = "running", cgroup, fragment, file_state;
  std::uint32_t main_pid = 0;
  // In microseconds, as StateChangeTimestamp is; zero means never, and the plug-in then answers
  // null.
  std::uint64_t since = 0;
};

// systemd's manager as far as the plug-in uses it, on a thread of its own.
class FakeSystemd {
 public:
  // Connects, registers the manager and takes the name on the new thread, and returns only when
  // that is done. A plug-in made afterwards therefore finds a manager on the bus, and the lambda's
  // references to `bus` and `up` stay valid for as long as it uses them.
  explicit FakeSystemd(const PrivateBus& bus) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    std::promise<void> up;
    thread_ = std::thread([this, &bus, &up] {
      // Must come before the connection and the registrations: GDBus delivers an object's calls to
      // the context that was the thread's default when the object was registered. Otherwise
      // on_method would be queued on a context that nobody runs here.
      g_main_context_push_thread_default(context_);
      bus_ = bus.connect();
      static const GDBusInterfaceVTable manager = {&FakeSystemd::on_method, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/org/freedesktop/systemd1", info_->interfaces[0], &manager, this,
                                        nullptr, nullptr);
      // The name is asked for after the manager object is in place, so a caller that sees the name
      // owned, or whose call the bus was holding for it, finds the object there. The call is
      // synchronous, so the bus has replied before the constructor is released.
      GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.systemd1", 0u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (owned != nullptr) g_variant_unref(owned);
      up.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    up.get_future().wait();
  }
  // The quit goes through run, so it is handled inside the running loop and cannot be lost if the
  // thread has not entered g_main_loop_run yet. The thread is joined before the connection closes,
  // as its callbacks use bus_. Closing gives up the name, which is how clients see the manager
  // leave; if the bus has already ended, the error is ignored.
  ~FakeSystemd() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Runs `job` on the fake's thread and waits for it.
  void run(std::function<void()> job) {
    // The job may take references to the caller's locals because this function does not return
    // until it has run. Jobs lock mutex_ themselves, and it is not recursive, so calling run while
    // holding it would deadlock.
    std::promise<void> done;
    // On the heap because GLib takes a plain function and a pointer: the captureless lambda calls
    // the object, and the destroy notification deletes it after that one call.
    auto* call = new std::function<void()>([&] {
      job();
      done.set_value();
    });
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    done.get_future().wait();
  }

  // An object path allows only letters, digits and underscores in its elements, so every other
  // byte becomes an underscore and two hex digits: "ssh.service" ends as "ssh_2eservice". The
  // underscore is escaped as well, to "_5f", so two different unit names cannot share a path.
  static std::string path_of(const std::string& unit) {
    std::string path = "/org/freedesktop/systemd1/unit/";
    for (const char c : unit) {
      if (std::isalnum(static_cast<unsigned char>(c))) path += c;
      else {
        // Room for the underscore, two digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "_%02x", static_cast<unsigned char>(c));
        path += hex;
      }
    }
    return path;
  }

  // A unit systemd has loaded; `announce` sends UnitNew as systemd does.
  void add(const std::string& name, FakeUnit unit, bool announce = false) {
    // On the fake's thread, so that the properties are served from its context. The unit is stored
    // first, then its objects are registered, and only then is it announced: a client that reads
    // the properties on hearing UnitNew finds them.
    run([&] {
      {
        std::lock_guard lock(mutex_);
        units_[name] = std::move(unit);
      }
      static const GDBusInterfaceVTable props = {nullptr, &FakeSystemd::on_get, nullptr, {}};
      const std::string path = path_of(name);
      // Registers the Unit and the Service interface on the same path, each with an id of its own;
      // remove needs both ids to take the object off the bus.
      for (int i = 1; i <= 2; ++i) {
        registrations_[name].push_back(
            g_dbus_connection_register_object(bus_, path.c_str(), info_->interfaces[i], &props, this, nullptr, nullptr));
      }
      // Left out, the unit is one that no signal tells of: only a fresh ListUnits can show it to
      // the plug-in.
      if (announce) emit("UnitNew", g_variant_new("(so)", name.c_str(), path.c_str()));
    });
  }

  void remove(const std::string& name) {
    // The unit and its objects are gone before the signal is sent, so a client that asks again on
    // hearing UnitRemoved cannot still find them.
    run([&] {
      {
        std::lock_guard lock(mutex_);
        units_.erase(name);
      }
      for (const guint id : registrations_[name]) g_dbus_connection_unregister_object(bus_, id);
      registrations_.erase(name);
      emit("UnitRemoved", g_variant_new("(so)", name.c_str(), path_of(name).c_str()));
    });
  }

  // Sets the unit's state and tells it as systemd does, in PropertiesChanged.
  void set_state(const std::string& name, const std::string& active, const std::string& sub) {
    // The stored state changes before the signal goes out, so the signal, a property read and a
    // later ListUnits all agree. A name that was never added would be created here with default
    // values but without an object on the bus.
    run([&] {
      {
        std::lock_guard lock(mutex_);
        units_[name].active = active;
        units_[name].sub = sub;
      }
      GVariantBuilder changed;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&changed, "{sv}", "ActiveState", g_variant_new_string(active.c_str()));
      g_variant_builder_add(&changed, "{sv}", "SubState", g_variant_new_string(sub.c_str()));
      // The first argument names the interface whose properties changed, and the signal comes from
      // the unit's own path, from which a client can tell the unit. The null stands for an empty
      // list of invalidated properties, and g_variant_new uses up the builder.
      g_dbus_connection_emit_signal(bus_, nullptr, path_of(name).c_str(), "org.freedesktop.DBus.Properties",
                                    "PropertiesChanged",
                                    g_variant_new("(sa{sv}as)", "org.freedesktop.systemd1.Unit", &changed, nullptr),
                                    nullptr);
    });
  }

  // Ends the unit's job with `result`.
  void end_job(const std::string& unit, const std::string& result) {
    // The unit must have been asked to start, stop or restart before, or `at` throws. Tests wait
    // until calls() shows the request: on_method counts it, records the job and replies under one
    // lock, so by then the id is known and JobRemoved goes out behind the reply that named the
    // job.
    run([&] {
      std::string job;
      std::uint32_t id = 0;
      {
        std::lock_guard lock(mutex_);
        id = jobs_.at(unit);
        job = "/org/freedesktop/systemd1/job/" + std::to_string(id);
      }
      emit("JobRemoved", g_variant_new("(uoss)", id, job.c_str(), unit.c_str(), result.c_str()));
    });
  }

  // Affects StopUnit alone, so the same unit can still be started. It needs only the lock and not
  // the fake's thread, as it does not touch the bus.
  void deny_stop(const std::string& unit) {
    std::lock_guard lock(mutex_);
    denied_.push_back(unit);
  }

  // Counts the requests that arrived, refused ones included. A method that was never called gives
  // 0, since the map creates the entry.
  int calls(const std::string& method) {
    std::lock_guard lock(mutex_);
    return calls_[method];
  }

 private:
  // Broadcast, with no destination, and whether or not anyone called Subscribe: the fake counts
  // subscriptions but does not hold signals back for want of one. It takes over the floating
  // `params`.
  void emit(const char* signal, GVariant* params) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                  signal, params, nullptr);
  }

  // Runs on the fake's thread with mutex_ held from the count to the reply, so a test that sees
  // the new count also sees what the call changed. Each path replies exactly once, which uses up
  // the invocation.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto& fake = *static_cast<FakeSystemd*>(data);
    std::unique_lock lock(fake.mutex_);
    const std::string name = method;
    ++fake.calls_[name];
    if (name == "ListUnits") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("a(ssssssouso)"));
      // The last three fields say that no job is queued for the unit: id 0, no type and the path
      // "/". This holds even while jobs_ has an entry, as the fake does not report pending jobs in
      // the list.
      for (const auto& [id, u] : fake.units_) {
        g_variant_builder_add(&list, "(ssssssouso)", id.c_str(), u.description.c_str(), u.load.c_str(),
                              u.active.c_str(), u.sub.c_str(), "", path_of(id).c_str(), 0u, "", "/");
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ssssssouso))", &list));
    } else if (name == "GetUnit" || name == "LoadUnit") {
      // The & in the format borrows the string from `params` instead of copying it, so it must not
      // be freed and is valid only during this call.
      const gchar* unit = nullptr;
      g_variant_get(params, "(&s)", &unit);
      if (!fake.units_.contains(unit)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.systemd1.NoSuchUnit",
                                                   "Unit not loaded.");
      } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path_of(unit).c_str()));
      }
    } else if (name == "StartUnit" || name == "StopUnit" || name == "RestartUnit") {
      const gchar *unit = nullptr, *mode = nullptr;
      g_variant_get(params, "(&s&s)", &unit, &mode);
      // A denied stop is refused before a job is made, so the caller gets an error and there is
      // nothing for end_job to end.
      if (name == "StopUnit" && std::find(fake.denied_.begin(), fake.denied_.end(), unit) != fake.denied_.end()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "Access denied");
        return;
      }
      if (!fake.units_.contains(unit)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.systemd1.NoSuchUnit",
                                                   "Unit not found.");
        return;
      }
      // The reply only names the job; the unit's state stays as it is and the job stays open until
      // a test calls end_job. That gap is what lets the tests look at an action half done. Ids
      // start at 1, and a second action on the same unit replaces the first one's entry.
      const std::uint32_t id = ++fake.next_job_;
      fake.jobs_[unit] = id;
      const std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(id);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", job.c_str()));
    } else if (name == "EnableUnitFiles" || name == "DisableUnitFiles") {
      // g_variant_get_child_value gives a reference of its own, dropped after the loop. Names the
      // fake does not know are passed over without an error, and no job is made, so enabling and
      // disabling are over with the reply.
      GVariant* units = g_variant_get_child_value(params, 0);
      for (gsize i = 0; i < g_variant_n_children(units); ++i) {
        const gchar* unit = nullptr;
        g_variant_get_child(units, i, "&s", &unit);
        if (fake.units_.contains(unit)) fake.units_[unit].file_state = name == "EnableUnitFiles" ? "enabled" : "disabled";
      }
      g_variant_unref(units);
      GVariantBuilder changes;
      g_variant_builder_init(&changes, G_VARIANT_TYPE("a(sss)"));
      // The two replies differ in shape: enabling carries a boolean before the list of changes,
      // disabling only the list. The list is always empty here.
      g_dbus_method_invocation_return_value(invocation, name == "EnableUnitFiles"
                                                            ? g_variant_new("(ba(sss))", FALSE, &changes)
                                                            : g_variant_new("(a(sss))", &changes));
    } else {
      // Subscribe, Unsubscribe and Reload end up here: they return nothing, so counting them is
      // all the fake does.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Serves both unit interfaces; the interface name can be ignored because their property names do
  // not overlap. The call brings only the escaped path, so each known unit's path is built and
  // compared until one matches.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                          GError** error, gpointer data) {
    auto& fake = *static_cast<FakeSystemd*>(data);
    std::lock_guard lock(fake.mutex_);
    for (const auto& [id, u] : fake.units_) {
      if (path_of(id) != path) continue;
      const std::string p = property;
      if (p == "Description") return g_variant_new_string(u.description.c_str());
      if (p == "LoadState") return g_variant_new_string(u.load.c_str());
      if (p == "ActiveState") return g_variant_new_string(u.active.c_str());
      if (p == "SubState") return g_variant_new_string(u.sub.c_str());
      if (p == "FragmentPath") return g_variant_new_string(u.fragment.c_str());
      if (p == "UnitFileState") return g_variant_new_string(u.file_state.c_str());
      if (p == "StateChangeTimestamp") return g_variant_new_uint64(u.since);
      if (p == "MainPID") return g_variant_new_uint32(u.main_pid);
      if (p == "ControlGroup") return g_variant_new_string(u.cgroup.c_str());
    }
    // Reached for an unknown property and for a unit that is no longer stored. GDBus requires the
    // error to be set whenever null is returned.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return nullptr;
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  // Guards the units, jobs, call counts and denials, which the test's thread and the fake's thread
  // both use.
  std::mutex mutex_;
  std::map<std::string, FakeUnit> units_;
  // Used only in jobs on the fake's thread, hence without the lock.
  std::map<std::string, std::vector<guint>> registrations_;
  std::map<std::string, std::uint32_t> jobs_;
  std::map<std::string, int> calls_;
  std::vector<std::string> denied_;
  std::uint32_t next_job_ = 0;
};

// One command's answer, once it comes.
struct Answer {
  std::mutex mutex;
  std::optional<CommandAnswer> got;
  // The callback keeps a pointer to this object, so the Answer must live until the plug-in has
  // answered or can no longer do so.
  Responder responder() {
    return [this](CommandAnswer a) {
      std::lock_guard lock(mutex);
      got = std::move(a);
    };
  }
  bool arrived() {
    std::lock_guard lock(mutex);
    return got.has_value();
  }
};

CommandArgs args_of(const std::map<std::string, std::string>& texts) {
  CommandArgs args;
  for (const auto& [k, v] : texts) args.set(k, v);
  return args;
}

class ServicesBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test's body, so no test goes on without a
    // bus. The addresses are set anew for each test, which also undoes those that an earlier one
    // left behind.
    ASSERT_TRUE(bus_.ready()) << "dbus-daemon did not start";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // Only ssh.service has a cgroup folder, and it holds no memory file: the tests expect its
    // memory to be null and its task count to be 2.
    tree_.write("sys/fs/cgroup/unified/cgroup.controllers", "cpu pids\n");
    tree_.write("sys/fs/cgroup/unified/system.slice/ssh.service/cpu.stat", "usage_usec 5\n");
    tree_.write("sys/fs/cgroup/unified/system.slice/ssh.service/pids.current", "2\n");
  }

  ServicesPlugin::Options options(std::chrono::milliseconds idle = 3000ms) {
    ServicesPlugin::Options o;
    o.roots = tree_.roots();
    o.idle = idle;
    return o;
  }

  // The answer, waited for with a generous deadline.
  static CommandAnswer ask(ServicesPlugin& plugin, std::string_view command, const CommandArgs& args) {
    // A missed deadline is recorded as a failed expectation, and the caller then gets a failure
    // with the text "no answer" instead of an empty optional.
    Answer answer;
    plugin.handle(command, args, answer.responder());
    EXPECT_TRUE(eventually([&] { return answer.arrived(); }, kLong)) << command;
    std::lock_guard lock(answer.mutex);
    return answer.got.value_or(CommandAnswer::failure("no answer"));
  }

  static nlohmann::json units(ServicesPlugin& plugin, const std::map<std::string, std::string>& args = {}) {
    const CommandAnswer a = ask(plugin, "units", args_of(args));
    // Holds when there is no manager as well: that is a successful answer whose "available" is
    // false, not a failed command.
    EXPECT_TRUE(a.ok) << a.json;
    return nlohmann::json::parse(a.json);
  }

  static std::vector<std::string> names(const nlohmann::json& answer) {
    std::vector<std::string> out;
    // An answer without rows gives an empty list instead of throwing, so the polling tests can ask
    // again.
    for (const auto& row : answer.value("rows", nlohmann::json::array())) out.push_back(row.at("unit"));
    return out;
  }

  // One unit with every detail filled in, one with a description only and one that failed. The
  // main process is the test itself, a pid that surely exists. None is announced, so the plug-in
  // has to learn of them from ListUnits.
  void add_usual(FakeSystemd& fake) {
    fake.add("ssh.service", {"OpenBSD Secure Shell server", "loaded", "active", "running", "/system.slice/ssh.service",
                             "/lib/systemd/system/ssh.service", "enabled", static_cast<std::uint32_t>(::getpid()),
                             1766050000123000});
    fake.add("cron.service", {"Regular background program processing daemon"});
    fake.add("broken.service", {"Broken", "loaded", "failed", "failed"});
  }

  // Declared in the fixture, so it outlives the fakes and plug-ins, which are locals of each test.
  PrivateBus bus_;
  TempTree tree_;
};

TEST_F(ServicesBusTest, ListsOnceThenFollowsSignals) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin plugin(options());
  const auto first = units(plugin);
  EXPECT_EQ(first.at("available"), true);
  EXPECT_EQ(names(first), (std::vector<std::string>{"broken.service", "cron.service", "ssh.service"}));
  EXPECT_EQ(first.at("failed"), 1);
  const auto& ssh = first.at("rows")[2];
  EXPECT_EQ(ssh.at("description"), "OpenBSD Secure Shell server");
  EXPECT_EQ(ssh.at("sub"), "running");
  // Its cgroup was read at once; the processor share needs a second reading.
  EXPECT_EQ(ssh.at("tasks"), 2);
  EXPECT_TRUE(ssh.at("memory").is_null());
  EXPECT_TRUE(first.at("rows")[1].at("tasks").is_null());
  EXPECT_EQ(fake.calls("Subscribe"), 1);

  fake.add("new.service", {"New one"}, /*announce=*/true);
  // The signal travels over the bus, so the new row may not be in the next answer; asking is
  // repeated until it is.
  EXPECT_TRUE(eventually([&] { return names(units(plugin)).size() == 4; }, kLong));
  fake.set_state("cron.service", "failed", "failed");
  EXPECT_TRUE(eventually([&] { return units(plugin, {}).at("failed") == 2; }, kLong));
  fake.remove("broken.service");
  EXPECT_TRUE(eventually([&] { return names(units(plugin)).size() == 3; }, kLong));
  EXPECT_EQ(names(units(plugin, {{"filter", "new"}})), (std::vector<std::string>{"new.service"}));
  // Still one after all those asks: the new unit, the failure and the removal came in by signals.
  // A pause longer than the 3 s idle time would add a second listing, as the next test shows with
  // 300 ms.
  EXPECT_EQ(fake.calls("ListUnits"), 1);
  EXPECT_EQ(fake.calls("Subscribe"), 1);
}

TEST_F(ServicesBusTest, UnsubscribesWhenNotAskedAndListsAgainWhenAsked) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin plugin(options(300ms));
  units(plugin);
  EXPECT_TRUE(eventually([&] { return fake.calls("Unsubscribe") == 1; }, kLong));
  // Nothing heard while hidden: the list is read anew.
  fake.add("late.service", {"Late"});
  EXPECT_EQ(names(units(plugin)).size(), 4u);
  EXPECT_EQ(fake.calls("ListUnits"), 2);
  EXPECT_EQ(fake.calls("Subscribe"), 2);
}

TEST_F(ServicesBusTest, AnActionIsAnsweredWhenItsJobEnds) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin plugin(options());
  Answer started;
  plugin.handle("unit_action", args_of({{"unit", "cron.service"}, {"action", "restart"}}), started.responder());
  ASSERT_TRUE(eventually([&] { return fake.calls("RestartUnit") == 1; }, kLong));
  // The call is answered; the job is not over.
  units(plugin);
  // The round trip through units gives a premature answer time to show: the reply to RestartUnit
  // alone must not count as the end of the action.
  EXPECT_FALSE(started.arrived());
  // Set before the job ends, because the answer carries the state the unit has once the job is
  // over.
  fake.set_state("cron.service", "active", "running");
  fake.end_job("cron.service", "done");
  ASSERT_TRUE(eventually([&] { return started.arrived(); }, kLong));
  ASSERT_TRUE(started.got->ok) << started.got->json;
  const auto answer = nlohmann::json::parse(started.got->json);
  EXPECT_EQ(answer.at("unit"), "cron.service");
  EXPECT_EQ(answer.at("action"), "restart");
  EXPECT_EQ(answer.at("active"), "active");
  EXPECT_EQ(answer.at("sub"), "running");
}

TEST_F(ServicesBusTest, RefusalsAndFailuresInTheProgramsTexts) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  fake.add("x.service", {"X"});
  fake.deny_stop("x.service");
  ServicesPlugin plugin(options());

  const CommandAnswer denied = ask(plugin, "unit_action", args_of({{"unit", "x.service"}, {"action", "stop"}}));
  EXPECT_FALSE(denied.ok);
  EXPECT_EQ(denied.json, R"("El sistema no permitió detener «x.service»")");

  const CommandAnswer missing = ask(plugin, "unit_action", args_of({{"unit", "nope.service"}, {"action", "start"}}));
  EXPECT_EQ(missing.json, R"("La unidad «nope.service» no existe")");

  Answer failed;
  plugin.handle("unit_action", args_of({{"unit", "x.service"}, {"action", "start"}}), failed.responder());
  // The second: "nope.service" was the first asked to start.
  ASSERT_TRUE(eventually([&] { return fake.calls("StartUnit") == 2; }, kLong));
  fake.end_job("x.service", "failed");
  ASSERT_TRUE(eventually([&] { return failed.arrived(); }, kLong));
  EXPECT_FALSE(failed.got->ok);
  EXPECT_EQ(failed.got->json, R"("No se pudo iniciar «x.service»: la unidad falló")");

  // A bad name never reaches the manager.
  const CommandAnswer bad = ask(plugin, "unit_action", args_of({{"unit", "../x.service"}, {"action", "stop"}}));
  EXPECT_EQ(bad.json, R"("«../x.service» no es un nombre de unidad válido")");
  // The one call is the denied stop of "x.service"; the malformed name added none.
  EXPECT_EQ(fake.calls("StopUnit"), 1);
}

TEST_F(ServicesBusTest, AJobThatNeverEndsIsAnsweredAfterTheBound) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin::Options o = options();
  // The fake never sends JobRemoved unless told to, so only this bound can end the wait.
  o.job_bound = 300ms;
  ServicesPlugin plugin(o);
  const CommandAnswer a = ask(plugin, "unit_action", args_of({{"unit", "cron.service"}, {"action", "stop"}}));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"("No se pudo detener «cron.service»: no terminó a tiempo")");
  EXPECT_EQ(fake.calls("StopUnit"), 1);
}

TEST_F(ServicesBusTest, EnableChangesTheFileAndReloads) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin plugin(options());
  const CommandAnswer a = ask(plugin, "unit_action", args_of({{"unit", "cron.service"}, {"action", "enable"}}));
  ASSERT_TRUE(a.ok) << a.json;
  // Not a fixed text: cron.service starts with an empty file state, and EnableUnitFiles sets it in
  // the fake.
  EXPECT_EQ(nlohmann::json::parse(a.json).at("unit_file_state"), "enabled");
  EXPECT_EQ(fake.calls("EnableUnitFiles"), 1);
  EXPECT_EQ(fake.calls("Reload"), 1);
}

TEST_F(ServicesBusTest, DetailsOfAUnitAndOfNone) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  ServicesPlugin plugin(options());
  CommandArgs args = args_of({{"unit", "ssh.service"}});
  args.set("lines", std::uint64_t{5});
  const CommandAnswer a = ask(plugin, "unit_details", args);
  ASSERT_TRUE(a.ok) << a.json;
  const auto d = nlohmann::json::parse(a.json);
  EXPECT_EQ(d.at("unit_file"), "/lib/systemd/system/ssh.service");
  EXPECT_EQ(d.at("unit_file_state"), "enabled");
  EXPECT_EQ(d.at("cgroup"), "/system.slice/ssh.service");
  // The fake's 1766050000123000 microseconds, given as milliseconds.
  EXPECT_EQ(d.at("since"), 1766050000123);
  EXPECT_EQ(d.at("main_pid"), ::getpid());
  // The main process's start is read from the tree given, which has none.
  EXPECT_TRUE(d.at("main_start_ticks").is_null());
  EXPECT_TRUE(d.at("journal").is_array());
  // Whether the journal can be read depends on the machine the test runs on, so both outcomes are
  // accepted, but a failure must come in the program's own words.
  EXPECT_TRUE(d.at("journal_error").is_null() || d.at("journal_error").get<std::string>().starts_with("No se pudo leer el registro: "));

  const CommandAnswer cron = ask(plugin, "unit_details", args_of({{"unit", "cron.service"}}));
  ASSERT_TRUE(cron.ok);
  const auto c = nlohmann::json::parse(cron.json);
  EXPECT_TRUE(c.at("unit_file").is_null());
  EXPECT_TRUE(c.at("main_pid").is_null());
  EXPECT_TRUE(c.at("since").is_null());

  EXPECT_EQ(ask(plugin, "unit_details", args_of({{"unit", "nope.service"}})).json,
            R"("La unidad «nope.service» no existe")");
}

TEST_F(ServicesBusTest, NoManagerOrNoBusIsNotAvailable) {
  {
    // A bus without systemd on it.
    ServicesPlugin plugin(options());
    const auto a = units(plugin);
    EXPECT_EQ(a.at("available"), false);
    EXPECT_EQ(a.at("reason"), "Este equipo no usa systemd: no hay servicios que mostrar");
    const CommandAnswer act = ask(plugin, "unit_action", args_of({{"unit", "a.service"}, {"action", "start"}}));
    EXPECT_EQ(act.json, R"("Este equipo no usa systemd: no hay servicios que mostrar")");
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orbel-bus", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbel-bus", 1);
  ServicesPlugin plugin(options());
  const auto system = units(plugin);
  EXPECT_EQ(system.at("available"), false);
  EXPECT_EQ(system.at("scope"), "system");
  const auto user = units(plugin, {{"scope", "user"}});
  EXPECT_EQ(user.at("available"), false);
  EXPECT_EQ(user.at("reason"), "No hay un gestor de servicios del usuario en esta sesión");
}

TEST_F(ServicesBusTest, AManagerStillJoiningTheBusIsWaitedFor) {
  // A user's bus is started by its first connection, and the user's manager
  // joins it a moment later: the first ask is held until it is there.
  TempTree marks;
  const std::string asked = (marks / "activated").string();
  // The command leaves a mark that the bus was asked for the name, then sleeps without ever taking
  // it. The bus thus keeps the plug-in's call pending until FakeSystemd takes the name instead.
  PrivateBus joining("/bin/sh -c \"touch '" + asked + "'; exec sleep 30\"");
  ASSERT_TRUE(joining.ready());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", joining.address().c_str(), 1);
  ServicesPlugin plugin(options());
  Answer answer;
  plugin.handle("units", args_of({{"scope", "user"}}), answer.responder());
  // Waiting for the mark first gives the next check its meaning: without it, "not answered" could
  // just mean that the call had not reached the bus yet.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(asked); }, kLong)) << "the bus never asked for systemd";
  EXPECT_FALSE(answer.arrived());
  FakeSystemd fake(joining);
  ASSERT_TRUE(eventually([&] { return answer.arrived(); }, kLong));
  {
    std::lock_guard lock(answer.mutex);
    ASSERT_TRUE(answer.got->ok) << answer.got->json;
    EXPECT_EQ(nlohmann::json::parse(answer.got->json).at("available"), true) << answer.got->json;
  }
  fake.add("late.service", {"Late"}, /*announce=*/true);
  EXPECT_TRUE(eventually([&] { return names(units(plugin, {{"scope", "user"}})).size() == 1; }, kLong));

  // A name the bus tries to start and cannot: no manager, at once.
  PrivateBus failing("/bin/false");
  ASSERT_TRUE(failing.ready());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", failing.address().c_str(), 1);
  ServicesPlugin other(options());
  const auto none = units(other, {{"scope", "user"}});
  EXPECT_EQ(none.at("available"), false);
  EXPECT_EQ(none.at("reason"), "No hay un gestor de servicios del usuario en esta sesión");
}

TEST_F(ServicesBusTest, ThePluginEndsWhileAManagerIsStillAwaited) {
  // The bus holds the first call for a manager that never joins (25 s): the
  // plug-in's end, as at the program's close, does not wait for it.
  TempTree marks;
  const std::string asked = (marks / "activated").string();
  PrivateBus never("/bin/sh -c \"touch '" + asked + "'; exec sleep 60\"");
  ASSERT_TRUE(never.ready());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", never.address().c_str(), 1);
  auto plugin = std::make_unique<ServicesPlugin>(options());
  // The answer may come once the plug-in has gone: it must touch nothing of the test's.
  plugin->handle("units", args_of({{"scope", "user"}}), [](CommandAnswer) {});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(asked); }, kLong)) << "the bus never asked for systemd";
  const auto before = std::chrono::steady_clock::now();
  plugin.reset();
  // Against the 25 s the call is held: a loaded machine ends it well within 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(ServicesBusTest, AManagerThatStartsAnewIsFollowedAgain) {
  auto fake = std::make_unique<FakeSystemd>(bus_);
  add_usual(*fake);
  ServicesPlugin plugin(options());
  EXPECT_EQ(names(units(plugin)).size(), 3u);
  // The manager goes away and comes back, as systemd does when it executes
  // itself anew: subscribed and listed again from the new one.
  fake.reset();
  // Asked repeatedly, as the plug-in learns from the bus that the name has lost its owner, and
  // that takes a moment.
  EXPECT_TRUE(eventually([&] { return units(plugin).at("available") == false; }, kLong));
  FakeSystemd again(bus_);
  again.add("only.service", {"Only"});
  EXPECT_TRUE(eventually([&] { return names(units(plugin)) == std::vector<std::string>{"only.service"}; }, kLong));
}

TEST_F(ServicesBusTest, ALostBusIsConnectedAgainOnTheNextAsk) {
  auto first_bus = std::make_unique<PrivateBus>();
  ASSERT_TRUE(first_bus->ready());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", first_bus->address().c_str(), 1);
  auto fake = std::make_unique<FakeSystemd>(*first_bus);
  add_usual(*fake);
  ServicesPlugin plugin(options());
  EXPECT_EQ(names(units(plugin)).size(), 3u);
  // The bus ends; the next one is somewhere else, as the environment says.
  first_bus.reset();
  // After the bus on purpose: the plug-in loses its connection while the manager still holds its
  // name, a different case from a manager that leaves a living bus.
  fake.reset();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
  FakeSystemd again(bus_);
  again.add("only.service", {"Only"});
  EXPECT_TRUE(eventually([&] { return names(units(plugin)) == std::vector<std::string>{"only.service"}; }, kLong));
}

TEST_F(ServicesBusTest, MetricsReadEachUnitsCgroupOnce) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  const std::vector<UnitUsage> usage = read_unit_usage(tree_.roots(), std::chrono::seconds(10));
  // Only ssh.service has a cgroup: cron's is empty, broken failed.
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].unit, "ssh.service");
  // The 5 microseconds of usage_usec in the fixture's cpu.stat, in seconds.
  EXPECT_EQ(usage[0].cpu_seconds, 5e-6);
  EXPECT_EQ(usage[0].tasks, 2u);
  EXPECT_FALSE(usage[0].memory_bytes);
  // A single reading has no use for signals, so it must not subscribe.
  EXPECT_EQ(fake.calls("Subscribe"), 0);

  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orbel-bus", 1);
  EXPECT_TRUE(read_unit_usage(tree_.roots(), std::chrono::seconds(10)).empty());
}

TEST_F(ServicesBusTest, OrbelInfoAnswersAsThePageWould) {
  FakeSystemd fake(bus_);
  add_usual(fake);
  // The program runs as a process of its own and finds the private bus through the address
  // variables that SetUp put in the environment.
  const auto list = testing::run_orbel_info_with({"plugin:services|units", R"({"failed":true})"}, {.seconds = 60});
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(names(nlohmann::json::parse(list.out)), (std::vector<std::string>{"broken.service"}));
  // An action's run ends with its job's end.
  auto started = std::async(std::launch::async, [] {
    return testing::run_orbel_info_with({"plugin:services|unit_action", R"({"unit":"cron.service","action":"start"})"},
                                        {.seconds = 60});
  });
  // The run blocks until its job ends, so it goes on another thread while this one waits for the
  // request and then ends the job; ending it before the request had arrived would find no job.
  ASSERT_TRUE(eventually([&] { return fake.calls("StartUnit") == 1; }, kLong));
  fake.end_job("cron.service", "done");
  const auto run = started.get();
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(nlohmann::json::parse(run.out).at("action"), "start");
}

}  // namespace
}  // namespace orbel
