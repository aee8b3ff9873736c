/*
 * Answers three commands about systemd units over D-Bus, on one thread with its own GLib context.
 * handle() checks the arguments and posts a job; the first valid command starts the thread. For
 * each scope the thread holds a connection and a map of units, filled by one listing, kept current
 * by signals and given cgroup figures each second. Actions wait in a set until a reply, a job's
 * end or a timeout answers them. This state is used on that thread alone once it runs, so it has
 * no lock. A scope nobody asks about is unfollowed and listed anew on the next ask.
 */
#include "services_plugin.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "json_writer.h"
#include "machine_file.h"
#include "process_parsers.h"
#include "read_lane.h"
#include "systemd_bus.h"
#include "unit_answers.h"
#include "unit_cgroup.h"
#include "unit_journal.h"
#include "unit_name.h"

namespace orbel {

namespace {

using services::cgroup_interface;
using services::may_have_cgroup;
using services::Scope;
using services::UnitAction;
using services::UnitFigures;
using Clock = std::chrono::steady_clock;

// The same names serve both scopes; what tells the system's manager from the user's is the bus the
// call is made on.
constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A question systemd answers at once; a manager that does not is treated as
// one that is not there.
constexpr int kCallTimeoutMs = 5000;
// The first call of a connection may find the bus up before systemd has
// joined it (a user's bus is started on its first connection, and the user's
// manager joins once it is up): the bus holds the call, activating the name,
// until the manager is there.
constexpr int kJoinTimeoutMs = 25000;
// How long the plug-in's end waits for its thread, as the program's close
// waits for its other threads.
constexpr std::chrono::milliseconds kStopGrace{500};
// A start or stop may wait on the desktop's agent while a password is typed.
constexpr int kActionCallTimeoutMs = 5 * 60 * 1000;
// How long one round of cgroup reads, a main process's start and the journal
// are awaited on the read lane.
constexpr std::chrono::milliseconds kSampleWait{400};
constexpr std::chrono::milliseconds kStatWait{300};
// These waits hold the plug-in's thread: unit_details may spend the one for the start time and
// then this one, 1.8 s together besides its bus calls, while other commands queue.
constexpr std::chrono::milliseconds kJournalWait{1500};
// Jobs that ended before the call that made them was answered: kept this many.
constexpr std::size_t kMostEarlyJobs = 64;

// Owns one full reference and drops it at the end of the scope. Strings taken from it with "&s"
// point into the variant, so they must be copied before it goes.
struct GVariantRef {
  GVariant* v = nullptr;
  explicit GVariantRef(GVariant* value = nullptr) : v(value) {}
  ~GVariantRef() {
    if (v != nullptr) g_variant_unref(v);
  }
  GVariantRef(const GVariantRef&) = delete;
  GVariantRef& operator=(const GVariantRef&) = delete;
};

// Takes an error through &x.e. GLib wants that pointer to be null before a call, so each call
// needs a fresh one.
struct GErrorRef {
  GError* e = nullptr;
  ~GErrorRef() {
    if (e != nullptr) g_error_free(e);
  }
};

// For errors GLib has no code for, such as systemd's own, the name is found only in the prefix of
// the message. It must therefore be taken before stripped_message() removes that prefix. The name
// is a new string to free, and null for an error that did not come over the bus.
std::string remote_error_name(const GError* error) {
  if (error == nullptr) return {};
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string out = name != nullptr ? name : "";
  g_free(name);
  return out;
}

// Changes the error in place: "GDBus.Error:org.example.Name: text" becomes "text".
std::string stripped_message(GError* error) {
  if (error == nullptr) return {};
  g_dbus_error_strip_remote_error(error);
  return error->message != nullptr ? error->message : "";
}

// Compares names because the polkit and systemd errors have no code in GLib. A dismissed password
// prompt and a missing right end in the same answer.
bool is_refusal(const std::string& name) {
  return name == "org.freedesktop.DBus.Error.AccessDenied" ||
         name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
         name == "org.freedesktop.DBus.Error.AuthFailed" || name == "org.freedesktop.PolicyKit1.Error.NotAuthorized";
}

// GetUnit gives the first for a unit that exists but is not loaded, so unit_path() takes this as a
// reason to try LoadUnit, not yet as a final answer.
bool is_no_such_unit(const std::string& name) {
  return name == "org.freedesktop.systemd1.NoSuchUnit" || name == "org.freedesktop.DBus.Error.FileNotFound";
}

// Takes the result word of a JobRemoved signal; "done" is handled by job_ended() before it gets
// here. A word not listed is quoted as it came, so "assert" gives resultado «assert».
std::string job_result_reason(const std::string& result) {
  if (result == "failed") return "la unidad falló";
  if (result == "timeout") return "se agotó el tiempo";
  if (result == "dependency") return "falló una dependencia";
  if (result == "canceled") return "la orden se canceló";
  if (result == "skipped") return "no se cumplía una condición";
  return "resultado «" + result + "»";
}

// A missing key and one of another type both give an empty string, which callers read as "not
// told". The text is copied on return, so it outlives the dictionary.
std::string dict_string(GVariant* dict, const char* key) {
  const gchar* text = nullptr;
  if (dict != nullptr && g_variant_lookup(dict, key, "&s", &text) && text != nullptr) return text;
  return {};
}

}  // namespace

// Held by shared_ptr because the thread keeps a reference of its own: after a stop that gave up
// waiting, this outlives the ServicesPlugin. shared_from_this() needs it to be created through
// make_shared.
struct ServicesPlugin::Impl : std::enable_shared_from_this<ServicesPlugin::Impl> {
  struct Unit {
    // An empty `cgroup` means there is nothing to measure: sample() skips the unit and clears its
    // figures.
    std::string description, load, active, sub, path, cgroup;
    UnitFigures figures;
  };

  // One action waiting on systemd: answered exactly once.
  struct Action {
    Impl* impl = nullptr;
    Scope scope = Scope::System;
    std::string unit;
    UnitAction action = UnitAction::Start;
    Responder respond;
    // The job's object path, empty until the call's reply brings it; job_removed() finds the
    // action by it. Enabling and disabling leave it empty.
    std::string job;
    // A reference of our own to the time limit's source, null when no limit is running.
    GSource* bound = nullptr;
    bool answered = false;
  };

  // Its address is the user data of the signal handlers, so it must not move while they are
  // connected; the fixed array in Impl sees to that.
  struct ScopeState {
    Impl* impl = nullptr;
    Scope scope = Scope::System;
    GDBusConnection* bus = nullptr;
    // Whether the signal matches are in place and the map is kept current. The connection may be
    // open while this is false.
    bool following = false;
    guint manager_signals = 0, property_signals = 0, owner_signals = 0;
    // The list is read again on the next ask (after the manager reloaded).
    bool stale = false;
    std::map<std::string, Unit> units;
    // From object path to unit name, as PropertiesChanged tells only the path. Add and remove
    // entries together with those of `units`.
    std::map<std::string, std::string> by_path;
    Clock::time_point last_ask{};
    std::unique_ptr<services::CgroupSampler> sampler;
    // Actions not yet answered. While there is one, on_tick() keeps the scope followed even if
    // nobody asks.
    std::set<std::shared_ptr<Action>> actions;
    std::deque<std::pair<std::string, std::string>> early_jobs;  // job path, result
  };

  Options options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::once_flag started;
  // Set by the thread as it ends, for a stop that waits only a moment.
  std::promise<void> ended;
  // Set when the end stopped waiting: answers that come later go nowhere.
  std::atomic<bool> abandoned{false};
  ScopeState scopes[2];
  GSource* tick = nullptr;
  // The shown unit's journal, kept open while details are asked; a new one
  // (the old closed once no lane job holds it) when the view is left.
  std::shared_ptr<services::UnitJournalFollower> journal = std::make_shared<services::UnitJournalFollower>();
  // Set once the loop has ended: commands still queued connect nothing.
  bool closing = false;

  explicit Impl(Options o) : options(std::move(o)) {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    for (int i = 0; i < 2; ++i) {
      scopes[i].impl = this;
      scopes[i].scope = i == 0 ? Scope::System : Scope::User;
    }
  }

  // Runs once both the plug-in and the thread have let go, so after a detached stop it is the
  // thread that gets here.
  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  ScopeState& state(Scope scope) { return scopes[scope == Scope::System ? 0 : 1]; }

  void start() {
    std::call_once(started, [this] {
      // The thread holds the plug-in's state: a stop that stops waiting for a
      // call stuck on the bus leaves it to end on its own.
      thread = std::thread([this, self = shared_from_this()] {
        // GDBus delivers signals and the results of asynchronous calls to the context that is the
        // thread's default when they are requested. Without this they would go to the program's
        // main context, and the handlers would touch this state from another thread.
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        // Set before the loop below empties the context: commands still queued run there, find
        // this in follow() and answer that no manager is available.
        closing = true;
        for (ScopeState& s : scopes) drop(s, "el programa se cierra");
        if (tick != nullptr) {
          g_source_destroy(tick);
          g_source_unref(tick);
          tick = nullptr;
        }
        // Whatever the bus still dispatches here is let go with the context.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        // Comes last, so that the join in stop() has next to nothing left to wait for.
        ended.set_value();
      });
    });
  }

  // A call to a manager that does not answer (one still joining its bus is
  // waited for 25 s) must not hold the program's close.
  void stop(std::chrono::milliseconds grace) {
    // Never started, or already stopped. This check also keeps get_future(), which a promise
    // allows once, from being called again.
    if (!thread.joinable()) return;
    // Posted and not called directly: a quit made before the thread has entered g_main_loop_run()
    // would be lost, while a job runs only inside the loop.
    post([this] { g_main_loop_quit(loop); });
    if (ended.get_future().wait_for(grace) == std::future_status::ready) {
      thread.join();
    } else {
      abandoned = true;
      thread.detach();
    }
  }

  // Runs `job` on the plug-in's thread.
  void post(std::function<void()> job) {
    // An idle source has lower priority than the bus signals and timers of this context, so
    // signals already waiting are applied to the map before the next command reads it. The
    // function lives on the heap and is freed by the destroy notify, also when the context goes
    // before the job has run.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    // The context took its own reference when the source was attached.
    g_source_unref(source);
  }

  // ---- The connection and the followed list ----

  GVariant* call_sync(ScopeState& s, const char* path, const char* iface, const char* method, GVariant* args,
                      const char* reply_type, GError** error) {
    // Blocks the plug-in's thread until the reply. Signals that arrive meanwhile wait in the
    // context and are handled after the present job returns, so the map does not change under a
    // caller that holds a reference into it. A reply of a type other than `reply_type` comes back
    // as null with an error. Without auto-start, a question never brings up a manager.
    return g_dbus_connection_call_sync(s.bus, kSystemd, path, iface, method, args,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, error);
  }

  // The subscription, which starts following a manager: waits for a manager
  // still joining the bus. Where nothing can provide the name the bus says so
  // at once (no such service, or its activation failed).
  GVariant* subscribe(ScopeState& s, GError** error) {
    return g_dbus_connection_call_sync(s.bus, kSystemd, kManagerPath, kManager, "Subscribe", nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kJoinTimeoutMs, nullptr, error);
  }

  // Ends the following and the connection; actions waiting get their answer.
  void drop(ScopeState& s, const std::string& why) {
    // First, while the connection still exists to take the signal matches from.
    unfollow(s, /*tell_manager=*/false);
    // Goes over a copy, as finish() erases each action from the set.
    for (const auto& action : std::set<std::shared_ptr<Action>>(s.actions)) {
      finish(action, CommandAnswer::failure("No se pudo " + std::string(services::action_verb(action->action)) +
                                            " «" + action->unit + "»: " + why));
    }
    if (s.bus != nullptr) {
      // Closed explicitly because calls still under way hold references that would keep it open
      // past the unref. Their callbacks find the action answered and return.
      g_dbus_connection_close_sync(s.bus, nullptr, nullptr);
      g_object_unref(s.bus);
      s.bus = nullptr;
    }
  }

  bool connect(ScopeState& s) {
    // A lost connection first answers the actions that waited on it; a new one is then opened in
    // the same call.
    if (s.bus != nullptr && g_dbus_connection_is_closed(s.bus)) drop(s, "se perdió la conexión con systemd");
    if (s.bus != nullptr) return true;
    s.bus = services::open_bus(s.scope);
    return s.bus != nullptr;
  }

  // Connected, subscribed and listed: whether a manager answers.
  bool follow(ScopeState& s) {
    if (closing || !connect(s)) return false;
    // The usual case while a view asks every second: the map is current and nothing is called.
    if (s.following && !s.stale) return true;
    if (!s.following) {
      // The matches are made before the subscription and the listing, so that no change falls
      // between the list and the first signal. A change seen twice does no harm: UnitNew for a
      // listed name is ignored.
      s.manager_signals = g_dbus_connection_signal_subscribe(s.bus, kSystemd, kManager, nullptr, kManagerPath,
                                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &Impl::on_manager_signal, &s, nullptr);
      s.property_signals =
          g_dbus_connection_signal_subscribe(s.bus, kSystemd, kProperties, "PropertiesChanged", nullptr, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_properties_changed, &s, nullptr);
      // A manager that starts anew (daemon-reexec) knows nothing of our subscription.
      s.owner_signals = g_dbus_connection_signal_subscribe(
          s.bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kSystemd,
          G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_owner_changed, &s, nullptr);
      // Set before the manager has agreed, because unfollow() does nothing without it and the
      // failure path below needs it to remove the matches.
      s.following = true;
      GErrorRef error;
      GVariantRef subscribed(subscribe(s, &error.e));
      // AlreadySubscribed means the manager still counts this connection as a subscriber, which is
      // the state wanted here.
      if (error.e != nullptr && remote_error_name(error.e) != "org.freedesktop.systemd1.AlreadySubscribed") {
        unfollow(s, false);
        if (g_dbus_connection_is_closed(s.bus)) drop(s, "se perdió la conexión con systemd");
        return false;
      }
    }
    GErrorRef list_error;
    GVariantRef listed(call_sync(s, kManagerPath, kManager, "ListUnits", nullptr, "(a(ssssssouso))", &list_error.e));
    // Without a list the whole following is undone, so the next ask begins again from Subscribe.
    if (listed.v == nullptr) {
      unfollow(s, true);
      return false;
    }
    s.stale = false;
    // Rebuilt from nothing and not merged, so units gone without a signal disappear. The figures
    // start empty until the sample below.
    s.units.clear();
    s.by_path.clear();
    GVariantIter* iter = nullptr;
    g_variant_get(listed.v, "(a(ssssssouso))", &iter);
    const gchar *name, *description, *load, *active, *sub, *following, *path, *job_type, *job_path;
    guint32 job_id = 0;
    // Fields not kept are read only to hold their place in the tuple. The strings point into
    // `listed`, and the assignments below copy them.
    while (g_variant_iter_next(iter, "(&s&s&s&s&s&s&ou&s&o)", &name, &description, &load, &active, &sub, &following,
                               &path, &job_id, &job_type, &job_path)) {
      Unit& u = s.units[name];
      u.description = description;
      u.load = load;
      u.active = active;
      u.sub = sub;
      u.path = path;
      s.by_path[path] = name;
    }
    g_variant_iter_free(iter);
    // The listing does not carry the cgroup, so it takes one call per unit; fetch_cgroup() leaves
    // out those whose type or state has none.
    for (auto& [name, unit] : s.units) fetch_cgroup(s, name, unit);
    if (!s.sampler) {
      s.sampler = std::make_unique<services::CgroupSampler>(
          options.roots, [] { return services::SampleClock::now(); },
          "services-cgroups-" + std::string(services::scope_text(s.scope)));
    }
    sample(s);
    // One timer serves both scopes, so it may already be running for the other. Besides the
    // context's reference this keeps one, given back in on_tick() or at the thread's end.
    if (tick == nullptr) {
      tick = g_timeout_source_new(1000);
      g_source_set_callback(tick, &Impl::on_tick, this, nullptr);
      g_source_attach(tick, context);
    }
    return true;
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer data) {
    auto& s = *static_cast<ScopeState*>(data);
    // Subscribed again, and listed again, on the next ask.
    if (s.following && s.actions.empty()) s.impl->unfollow(s, false);
    else s.stale = true;
  }

  // Ends the subscription and the signal matches; the list is read anew on
  // the next ask, as signals between are not seen.
  void unfollow(ScopeState& s, bool tell_manager) {
    // A second call does nothing. Past this point s.bus is set, as only follow() sets the flag,
    // after connecting.
    if (!s.following) return;
    if (s.manager_signals != 0) g_dbus_connection_signal_unsubscribe(s.bus, s.manager_signals);
    if (s.property_signals != 0) g_dbus_connection_signal_unsubscribe(s.bus, s.property_signals);
    if (s.owner_signals != 0) g_dbus_connection_signal_unsubscribe(s.bus, s.owner_signals);
    s.manager_signals = s.property_signals = s.owner_signals = 0;
    s.stale = false;
    s.following = false;
    // The callers pass false where the manager restarted, refused the subscription or cannot be
    // reached.
    if (tell_manager && s.bus != nullptr && !g_dbus_connection_is_closed(s.bus)) {
      // Nobody waits for its answer.
      g_dbus_connection_call(s.bus, kSystemd, kManagerPath, kManager, "Unsubscribe", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr, nullptr);
    }
    s.units.clear();
    s.by_path.clear();
    s.sampler.reset();
  }

  void fetch_cgroup(ScopeState& s, const std::string& name, Unit& unit) {
    // Emptied first, so each way out below leaves "no cgroup" and not the one of an earlier run.
    unit.cgroup.clear();
    const auto iface = cgroup_interface(name);
    if (!iface || !may_have_cgroup(unit.active) || unit.path.empty()) return;
    GErrorRef error;
    GVariantRef got(call_sync(s, unit.path.c_str(), kProperties, "Get", g_variant_new("(ss)", iface->c_str(), "ControlGroup"),
                              "(v)", &error.e));
    if (got.v == nullptr) return;
    GVariant* inner = nullptr;
    // "v" hands over a new reference to the inner value, which has to be released here.
    g_variant_get(got.v, "(v)", &inner);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) unit.cgroup = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
  }

  void read_unit_properties(ScopeState& s, const std::string& name, Unit& unit) {
    GErrorRef error;
    GVariantRef all(call_sync(s, unit.path.c_str(), kProperties, "GetAll", g_variant_new("(s)", kUnitInterface),
                              "(a{sv})", &error.e));
    // On failure the unit stays as it was; one just announced by UnitNew keeps blank fields until
    // a later signal fills them.
    if (all.v == nullptr) return;
    GVariant* dict = g_variant_get_child_value(all.v, 0);
    unit.description = dict_string(dict, "Description");
    unit.load = dict_string(dict, "LoadState");
    unit.active = dict_string(dict, "ActiveState");
    unit.sub = dict_string(dict, "SubState");
    g_variant_unref(dict);
    fetch_cgroup(s, name, unit);
  }

  static void on_manager_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant* params, gpointer data) {
    auto& s = *static_cast<ScopeState*>(data);
    // unfollow() has emptied the maps, and a late signal must not begin to fill them again.
    if (!s.following) return;
    const std::string_view name = signal;
    // The type is checked before each g_variant_get(), as GLib treats a format that does not fit
    // the value as a programming error.
    if (name == "UnitNew" && g_variant_is_of_type(params, G_VARIANT_TYPE("(so)"))) {
      const gchar *id, *path;
      g_variant_get(params, "(&s&o)", &id, &path);
      // Already known, for instance from a listing made while this signal was waiting.
      if (s.units.contains(id)) return;
      Unit& unit = s.units[id];
      unit.path = path;
      s.by_path[path] = id;
      s.impl->read_unit_properties(s, id, unit);
    } else if (name == "UnitRemoved" && g_variant_is_of_type(params, G_VARIANT_TYPE("(so)"))) {
      const gchar *id, *path;
      g_variant_get(params, "(&s&o)", &id, &path);
      s.units.erase(id);
      s.by_path.erase(path);
    } else if (name == "Reloading" && g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
      // Units come and go in a reload without a signal each.
      gboolean starting = FALSE;
      g_variant_get(params, "(b)", &starting);
      // The signal comes with true when a reload begins and with false when it is over; only then
      // is a new listing worth reading.
      if (!starting) s.stale = true;
    } else if (name == "JobRemoved" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uoss)"))) {
      guint32 id = 0;
      const gchar *job, *unit, *result;
      g_variant_get(params, "(u&o&s&s)", &id, &job, &unit, &result);
      s.impl->job_removed(s, job, result);
    }
  }

  static void on_properties_changed(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                                    GVariant* params, gpointer data) {
    auto& s = *static_cast<ScopeState*>(data);
    if (!s.following || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    // Objects other than followed units, such as jobs, send this signal too; their paths are not
    // in the index.
    const auto named = s.by_path.find(path);
    if (named == s.by_path.end()) return;
    const std::string name = named->second;
    Unit& unit = s.units[name];
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    g_variant_get(params, "(&s@a{sv}as)", &iface, &changed, &invalidated);
    const bool of_unit = std::string_view(iface) == kUnitInterface;
    bool reread = false;
    if (of_unit) {
      // Kept to see whether the state really changed: a unit going from inactive to active gets a
      // cgroup that has to be fetched.
      const std::string was = unit.active;
      const gchar* text = nullptr;
      if (g_variant_lookup(changed, "Description", "&s", &text)) unit.description = text;
      if (g_variant_lookup(changed, "LoadState", "&s", &text)) unit.load = text;
      if (g_variant_lookup(changed, "ActiveState", "&s", &text)) unit.active = text;
      if (g_variant_lookup(changed, "SubState", "&s", &text)) unit.sub = text;
      // systemd may say only that a property changed, not to what.
      const gchar* gone = nullptr;
      while (g_variant_iter_next(invalidated, "&s", &gone)) {
        const std::string_view p = gone;
        reread = reread || p == "Description" || p == "LoadState" || p == "ActiveState" || p == "SubState";
      }
      // Left out when a reread is due, since read_unit_properties() fetches the cgroup itself.
      if (!reread && was != unit.active) s.impl->fetch_cgroup(s, name, unit);
    }
    // Outside the test above because ControlGroup belongs to the interface of the unit's type,
    // such as Service, whose changes come in a signal of their own.
    const gchar* cgroup = nullptr;
    if (g_variant_lookup(changed, "ControlGroup", "&s", &cgroup)) unit.cgroup = cgroup;
    // A stopped unit must not go on showing the memory and processor use of its last run.
    if (!may_have_cgroup(unit.active)) {
      unit.cgroup.clear();
      unit.figures = {};
    }
    g_variant_iter_free(invalidated);
    g_variant_unref(changed);
    // Last, so that the values read afresh replace whatever this signal carried.
    if (reread) s.impl->read_unit_properties(s, name, unit);
  }

  // ---- The sampler, once a second while asked ----

  void sample(ScopeState& s) {
    if (!s.sampler) return;
    std::vector<std::pair<std::string, std::string>> with_cgroup;
    for (auto& [name, unit] : s.units) {
      if (!unit.cgroup.empty()) with_cgroup.emplace_back(name, unit.cgroup);
      else unit.figures = {};
    }
    const auto figures = s.sampler->sample(with_cgroup, Clock::now() + kSampleWait);
    // No figures in time: the units keep those of the round before.
    if (!figures) return;
    for (const auto& [name, f] : *figures) {
      if (auto it = s.units.find(name); it != s.units.end()) it->second.figures = f;
    }
  }

  static gboolean on_tick(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const Clock::time_point now = Clock::now();
    bool any = false;
    for (ScopeState& s : impl->scopes) {
      if (!s.following) continue;
      // Checked each second, so actions waiting on a lost connection are answered even when no
      // command comes.
      if (s.bus != nullptr && g_dbus_connection_is_closed(s.bus)) {
        impl->drop(s, "se perdió la conexión con systemd");
        continue;
      }
      // An action waiting for its job keeps the subscription that tells its end.
      if (now - s.last_ask > impl->options.idle && s.actions.empty()) {
        impl->unfollow(s, true);
        continue;
      }
      any = true;
      // A scope kept only for an action's sake is not sampled; nobody is looking at its figures.
      if (now - s.last_ask <= impl->options.idle) impl->sample(s);
    }
    if (any) return G_SOURCE_CONTINUE;
    // Gives back our own reference; returning G_SOURCE_REMOVE ends the source itself. The null
    // lets follow() make a new timer on the next ask.
    g_source_unref(impl->tick);
    impl->tick = nullptr;
    impl->journal = std::make_shared<services::UnitJournalFollower>();
    return G_SOURCE_REMOVE;
  }

  // ---- The commands, on the plug-in's thread ----

  void units(const services::UnitsQuery& query, const Responder& respond) {
    ScopeState& s = state(query.scope);
    // Each ask puts off the idle limit that on_tick() measures from here.
    s.last_ask = Clock::now();
    if (!follow(s)) {
      // A missing manager is a successful answer that says so, which the page can show; act()
      // answers the same case as a failure.
      respond(CommandAnswer::success(services::unavailable_answer(query.scope)));
      return;
    }
    std::vector<services::UnitRow> rows;
    rows.reserve(s.units.size());
    for (const auto& [name, unit] : s.units) {
      rows.push_back({name, unit.description, unit.load, unit.active, unit.sub, unit.figures});
    }
    respond(CommandAnswer::success(services::units_answer(query, rows)));
  }

  // The unit's object, loading it when systemd has not: nothing when
  // there is no such unit; `error` set on any other failure.
  std::optional<std::string> unit_path(ScopeState& s, const std::string& unit, std::string& error) {
    // A followed unit's object is known from its listing: no call each second
    // while its details show.
    if (const auto listed = s.units.find(unit); listed != s.units.end() && !listed->second.path.empty()) {
      return listed->second.path;
    }
    // GetUnit knows only loaded units, and LoadUnit then reads the unit from disk. LoadUnit may
    // also return an object for a name with no file, with a LoadState of "not-found", which
    // details() checks for.
    for (const char* method : {"GetUnit", "LoadUnit"}) {
      GErrorRef e;
      GVariantRef got(call_sync(s, kManagerPath, kManager, method, g_variant_new("(s)", unit.c_str()), "(o)", &e.e));
      if (got.v != nullptr) {
        const gchar* path = nullptr;
        g_variant_get(got.v, "(&o)", &path);
        return std::string(path);
      }
      // Only "no such unit" moves on to the next method. Any other error ends the search, and its
      // text tells the caller that this was not a missing unit.
      if (!is_no_such_unit(remote_error_name(e.e))) {
        error = stripped_message(e.e);
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  void details(const services::DetailsQuery& query, const Responder& respond) {
    ScopeState& s = state(query.scope);
    s.last_ask = Clock::now();
    if (!follow(s)) {
      respond(CommandAnswer::success(services::unavailable_answer(query.scope)));
      return;
    }
    std::string error;
    const auto path = unit_path(s, query.unit, error);
    if (!path) {
      respond(CommandAnswer::failure(error.empty() ? services::no_such_unit_text(query.unit)
                                                   : "No se pudo leer la unidad «" + query.unit + "»: " + error));
      return;
    }
    services::UnitDetails d;
    d.row.unit = query.unit;
    {
      GErrorRef e;
      GVariantRef all(call_sync(s, path->c_str(), kProperties, "GetAll", g_variant_new("(s)", kUnitInterface),
                                "(a{sv})", &e.e));
      if (all.v == nullptr) {
        respond(CommandAnswer::failure("No se pudo leer la unidad «" + query.unit + "»: " + stripped_message(e.e)));
        return;
      }
      GVariant* dict = g_variant_get_child_value(all.v, 0);
      d.row.description = dict_string(dict, "Description");
      d.row.load = dict_string(dict, "LoadState");
      d.row.active = dict_string(dict, "ActiveState");
      d.row.sub = dict_string(dict, "SubState");
      guint64 since = 0;
      // systemd counts in microseconds and the answer in milliseconds: 1700000000000000 becomes
      // 1700000000000. Zero means the state has not changed yet and leaves the time out.
      if (g_variant_lookup(dict, "StateChangeTimestamp", "t", &since) && since != 0) {
        d.since_ms = static_cast<std::int64_t>(since / 1000);
      }
      if (std::string fragment = dict_string(dict, "FragmentPath"); !fragment.empty()) d.unit_file = fragment;
      if (std::string state = dict_string(dict, "UnitFileState"); !state.empty()) d.unit_file_state = state;
      g_variant_unref(dict);
    }
    if (d.row.load == "not-found") {
      respond(CommandAnswer::failure(services::no_such_unit_text(query.unit)));
      return;
    }
    // Types without a cgroup interface skip this. If the call fails the answer is still given,
    // without the main process and the cgroup.
    if (const auto iface = cgroup_interface(query.unit)) {
      GErrorRef e;
      GVariantRef all(
          call_sync(s, path->c_str(), kProperties, "GetAll", g_variant_new("(s)", iface->c_str()), "(a{sv})", &e.e));
      if (all.v != nullptr) {
        GVariant* dict = g_variant_get_child_value(all.v, 0);
        guint32 pid = 0;
        // systemd gives 0 when the unit has no main process.
        if (g_variant_lookup(dict, "MainPID", "u", &pid) && pid != 0) d.main_pid = pid;
        if (std::string cgroup = dict_string(dict, "ControlGroup"); !cgroup.empty()) d.cgroup = cgroup;
        g_variant_unref(dict);
      }
    }
    // The only part taken from the map, from its latest sample. A unit loaded just now may not be
    // in it and then has no figures.
    if (const auto listed = s.units.find(query.unit); listed != s.units.end()) d.row.figures = listed->second.figures;
    // A pid can be used again by another process; together with the start time it names just one.
    if (d.main_pid) d.main_start_ticks = start_ticks(*d.main_pid);
    read_journal(query, d);
    respond(CommandAnswer::success(services::details_answer(d)));
  }

  std::optional<std::uint64_t> start_ticks(std::uint32_t pid) {
    // Shared and not local, because after a timeout the lane's job may still be running and write
    // its result once this method has returned.
    auto result = std::make_shared<std::optional<std::uint64_t>>();
    auto mutex = std::make_shared<std::mutex>();
    const std::filesystem::path stat = options.roots.proc / std::to_string(pid) / "stat";
    const auto outcome = ReadLane::shared().run(
        "",
        [result, mutex, stat] {
          const auto text = read_machine_file(stat, 4096);
          const auto parsed = text ? parse_proc_stat(*text) : std::nullopt;
          std::lock_guard lock(*mutex);
          if (parsed) *result = parsed->starttime;
        },
        Clock::now() + kStatWait);
    std::lock_guard lock(*mutex);
    // A result that is late, or a stat that could not be read or parsed, gives nothing.
    return outcome == ReadLane::Outcome::done ? *result : std::nullopt;
  }

  void read_journal(const services::DetailsQuery& query, services::UnitDetails& d) {
    // With zero lines asked, neither lines nor an error are set.
    if (query.lines == 0) return;
    using Read = std::variant<std::vector<services::JournalLine>, std::string>;
    auto result = std::make_shared<std::optional<Read>>();
    auto mutex = std::make_shared<std::mutex>();
    const uid_t uid = ::getuid();
    const auto outcome = ReadLane::shared().run(
        "services-journal",
        [result, mutex, journal = journal, scope = query.scope, unit = query.unit, lines = query.lines, uid] {
          // Read before taking the lock: the waiter takes the same mutex after a timeout and would
          // otherwise be held by the very read it gave up on. The job has its own copy of the
          // `journal` pointer, so on_tick() may replace the member meanwhile.
          Read read = journal->read(scope, unit, lines, uid);
          std::lock_guard lock(*mutex);
          *result = std::move(read);
        },
        Clock::now() + kJournalWait);
    std::lock_guard lock(*mutex);
    if (outcome != ReadLane::Outcome::done || !*result) {
      d.journal_error = "No se pudo leer el registro: no respondió a tiempo";
    } else if (auto* lines = std::get_if<std::vector<services::JournalLine>>(&**result)) {
      d.journal = std::move(*lines);
    } else {
      // The string alternative of the read is its error text.
      d.journal_error = std::get<std::string>(**result);
    }
  }

  // ---- Actions ----

  std::string verb_unit(const Action& a) const {
    return std::string(services::action_verb(a.action)) + " «" + a.unit + "»";
  }

  // By value: the set this erases it from may hold the caller's reference.
  void finish(std::shared_ptr<Action> a, CommandAnswer answer) {
    // Replies, job ends, the time limit and a lost connection all come here, and only the first
    // one answers.
    if (a->answered) return;
    a->answered = true;
    if (a->bound != nullptr) {
      // Destroying the source also frees the Pending it holds.
      g_source_destroy(a->bound);
      g_source_unref(a->bound);
      a->bound = nullptr;
    }
    state(a->scope).actions.erase(a);
    Responder respond = std::move(a->respond);
    respond(std::move(answer));
  }

  CommandAnswer call_failure(const Action& a, GError* error) {
    // The name is read first, as stripped_message() in the last line removes it from the error.
    const std::string name = remote_error_name(error);
    if (is_refusal(name)) return CommandAnswer::failure("El sistema no permitió " + verb_unit(a));
    if (is_no_such_unit(name)) return CommandAnswer::failure(services::no_such_unit_text(a.unit));
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
      return CommandAnswer::failure(services::no_manager_text(a.scope));
    }
    return CommandAnswer::failure("No se pudo " + verb_unit(a) + ": " + stripped_message(error));
  }

  // The unit's state after its job, as the answer tells it.
  void answer_state(std::shared_ptr<Action> a) {
    ScopeState& s = state(a->scope);
    // Stay empty, and become null in the answer, if the state cannot be read. The answer is still
    // a success, because the job itself was done.
    std::string active, sub, file_state;
    std::string ignored;
    if (s.bus != nullptr) {
      if (const auto path = unit_path(s, a->unit, ignored)) {
        GErrorRef e;
        GVariantRef all(call_sync(s, path->c_str(), kProperties, "GetAll", g_variant_new("(s)", kUnitInterface),
                                  "(a{sv})", &e.e));
        if (all.v != nullptr) {
          GVariant* dict = g_variant_get_child_value(all.v, 0);
          active = dict_string(dict, "ActiveState");
          sub = dict_string(dict, "SubState");
          file_state = dict_string(dict, "UnitFileState");
          g_variant_unref(dict);
        }
      }
    }
    const auto text_or_null = [](const std::string& t) { return t.empty() ? std::nullopt : std::optional(t); };
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.field("unit", a->unit);
    w.field("action", services::action_text(a->action));
    w.field("active", text_or_null(active));
    w.field("sub", text_or_null(sub));
    w.field("unit_file_state", text_or_null(file_state));
    w.end_object();
    finish(a, CommandAnswer::success(out));
  }

  void job_ended(std::shared_ptr<Action> a, const std::string& result) {
    if (result == "done") answer_state(a);
    else finish(a, CommandAnswer::failure("No se pudo " + verb_unit(*a) + ": " + job_result_reason(result)));
  }

  void job_removed(ScopeState& s, const std::string& job, const std::string& result) {
    for (const auto& a : s.actions) {
      if (a->job == job) {
        // A copy keeps the action alive while finish() erases it from the set. That erasure also
        // ends the use of this loop's iterator, so the return must follow at once.
        job_ended(std::shared_ptr<Action>(a), result);
        return;
      }
    }
    // Its call's answer may not have been read yet.
    if (!s.actions.empty()) {
      // Signals tell of everyone's jobs, not just ours, so the queue is limited: the 65th entry
      // pushes out the oldest.
      s.early_jobs.emplace_back(job, result);
      if (s.early_jobs.size() > kMostEarlyJobs) s.early_jobs.pop_front();
    }
  }

  // Holds the action alive through a GLib callback.
  struct Pending {
    std::shared_ptr<Action> action;
  };

  static void on_job_call(GObject* source, GAsyncResult* res, gpointer data) {
    // Owns the Pending from here, so each return below frees it.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    const std::shared_ptr<Action>& a = pending->action;
    // drop() may have answered already; the late reply is then ignored.
    if (a->answered) return;
    Impl& impl = *a->impl;
    GErrorRef error;
    GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error.e));
    if (reply.v == nullptr) {
      impl.finish(a, impl.call_failure(*a, error.e));
      return;
    }
    const gchar* job = nullptr;
    g_variant_get(reply.v, "(&o)", &job);
    a->job = job;
    ScopeState& s = impl.state(a->scope);
    // JobRemoved may have been handled before this reply, when no action had the job's path yet;
    // its result then waits here.
    for (auto it = s.early_jobs.begin(); it != s.early_jobs.end(); ++it) {
      if (it->first == a->job) {
        // Copied before the erase, which destroys the entry.
        const std::string result = it->second;
        s.early_jobs.erase(it);
        impl.job_ended(a, result);
        return;
      }
    }
    // A job that never ends answers after the bound rather than never.
    a->bound = g_timeout_source_new(static_cast<guint>(impl.options.job_bound.count()));
    // The limit runs from the reply, so time spent at a password prompt counts against the longer
    // call timeout and not against this one. The source holds a Pending of its own to keep the
    // action alive.
    g_source_set_callback(
        a->bound,
        [](gpointer data) -> gboolean {
          auto* held = static_cast<Pending*>(data);
          held->action->impl->job_timed_out(held->action);
          return G_SOURCE_REMOVE;
        },
        new Pending{a}, [](gpointer data) { delete static_cast<Pending*>(data); });
    g_source_attach(a->bound, impl.context);
  }

  void job_timed_out(std::shared_ptr<Action> a) {
    // The bound's source is being dispatched: finish must not destroy it again.
    if (a->bound != nullptr) {
      g_source_unref(a->bound);
      a->bound = nullptr;
    }
    finish(a, CommandAnswer::failure("No se pudo " + verb_unit(*a) + ": no terminó a tiempo"));
  }

  // Enabling and disabling create no job, so they do not wait for JobRemoved. The chain is this
  // reply, then a Reload, then answer_state().
  static void on_file_call(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    const std::shared_ptr<Action>& a = pending->action;
    if (a->answered) return;
    Impl& impl = *a->impl;
    GErrorRef error;
    GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error.e));
    if (reply.v == nullptr) {
      impl.finish(a, impl.call_failure(*a, error.e));
      return;
    }
    // The unit files changed: the manager reads them again before the state is told.
    g_dbus_connection_call(G_DBUS_CONNECTION(source), kSystemd, kManagerPath, kManager, "Reload", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kActionCallTimeoutMs, nullptr,
                           &Impl::on_reload, new Pending{a});
  }

  static void on_reload(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    const std::shared_ptr<Action>& a = pending->action;
    if (a->answered) return;
    GErrorRef error;
    GVariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error.e));
    if (reply.v == nullptr) a->impl->finish(a, a->impl->call_failure(*a, error.e));
    else a->impl->answer_state(a);
  }

  void act(const services::ActionQuery& query, Responder respond) {
    ScopeState& s = state(query.scope);
    s.last_ask = Clock::now();
    // Subscribed, so the job's end is heard.
    if (!follow(s)) {
      respond(CommandAnswer::failure(services::no_manager_text(query.scope)));
      return;
    }
    auto a = std::make_shared<Action>();
    a->impl = this;
    a->scope = query.scope;
    a->unit = query.unit;
    a->action = query.action;
    a->respond = std::move(respond);
    // Added before the call goes out: drop() can then answer it, and job_removed() keeps early
    // results only while the set is not empty.
    s.actions.insert(a);
    const char* unit = a->unit.c_str();
    // Lets polkit ask for a password; without the flag a call that needs one is refused at once.
    const auto flags = G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION;
    switch (query.action) {
      case UnitAction::Start:
      case UnitAction::Stop:
      case UnitAction::Restart: {
        const char* method =
            query.action == UnitAction::Start ? "StartUnit" : query.action == UnitAction::Stop ? "StopUnit" : "RestartUnit";
        // In systemd's "replace" mode the new job takes the place of a queued one that conflicts
        // with it.
        g_dbus_connection_call(s.bus, kSystemd, kManagerPath, kManager, method, g_variant_new("(ss)", unit, "replace"),
                               G_VARIANT_TYPE("(o)"), flags, kActionCallTimeoutMs, nullptr, &Impl::on_job_call,
                               new Pending{a});
        break;
      }
      case UnitAction::Enable: {
        // "^as" takes a null-terminated array. The first FALSE makes the change last across
        // reboots instead of only until the next one; the second leaves existing links that
        // conflict in place.
        const gchar* units[] = {unit, nullptr};
        g_dbus_connection_call(s.bus, kSystemd, kManagerPath, kManager, "EnableUnitFiles",
                               g_variant_new("(^asbb)", units, FALSE, FALSE), nullptr, flags, kActionCallTimeoutMs,
                               nullptr, &Impl::on_file_call, new Pending{a});
        break;
      }
      case UnitAction::Disable: {
        const gchar* units[] = {unit, nullptr};
        g_dbus_connection_call(s.bus, kSystemd, kManagerPath, kManager, "DisableUnitFiles",
                               g_variant_new("(^asb)", units, FALSE), nullptr, flags, kActionCallTimeoutMs, nullptr,
                               &Impl::on_file_call, new Pending{a});
        break;
      }
    }
  }
};

ServicesPlugin::ServicesPlugin() : ServicesPlugin(Options{}) {}

ServicesPlugin::ServicesPlugin(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

// Waits at most the grace; a thread still stuck in a bus call goes on with its own reference to
// the Impl.
ServicesPlugin::~ServicesPlugin() { impl_->stop(kStopGrace); }

// Each name needs its branch in handle(), which answers any other as not found.
std::vector<std::string_view> ServicesPlugin::command_names() { return {"units", "unit_details", "unit_action"}; }

void ServicesPlugin::handle(std::string_view command, const CommandArgs& args, Responder respond) {
  // The arguments are checked here, before anything starts or reaches the bus.
  // Answered from the plug-in's thread, unless the plug-in has ended without it.
  respond = [impl = impl_.get(), respond = std::move(respond)](CommandAnswer answer) {
    // `impl` is a raw pointer on purpose: the Impl's own queue and actions hold this wrapper, and
    // a shared one would form a circle that keeps it alive.
    if (!impl->abandoned) respond(std::move(answer));
  };
  if (command == "units") {
    auto parsed = services::parse_units_query(args);
    // Wrong arguments are answered on the caller's thread, without starting the plug-in's own. The
    // parser gives either the query or the text of what is wrong.
    if (auto* wrong = std::get_if<std::string>(&parsed)) return respond(CommandAnswer::failure(*wrong));
    impl_->start();
    impl_->post([impl = impl_.get(), query = std::get<services::UnitsQuery>(parsed), respond = std::move(respond)] {
      impl->units(query, respond);
    });
  } else if (command == "unit_details") {
    auto parsed = services::parse_details_query(args);
    if (auto* wrong = std::get_if<std::string>(&parsed)) return respond(CommandAnswer::failure(*wrong));
    impl_->start();
    impl_->post([impl = impl_.get(), query = std::get<services::DetailsQuery>(parsed), respond = std::move(respond)] {
      impl->details(query, respond);
    });
  } else if (command == "unit_action") {
    auto parsed = services::parse_action_query(args);
    if (auto* wrong = std::get_if<std::string>(&parsed)) return respond(CommandAnswer::failure(*wrong));
    impl_->start();
    impl_->post([impl = impl_.get(), query = std::get<services::ActionQuery>(parsed),
                 respond = std::move(respond)]() mutable { impl->act(query, std::move(respond)); });
  } else {
    respond(CommandAnswer::failure("command " + std::string(command) + " not found"));
  }
}

}  // namespace orbel
