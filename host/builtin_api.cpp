/*
 * Turns a built-in API call into a JSON answer or an error text. answer() first asks the config's
 * policy for a verdict, and only an admitted call reaches admitted(), which picks the reply by
 * module and command from the config, the stored system facts or the live window. handle() keeps
 * slow work off the calling thread: it sends an admitted Shell.open to the opener's thread and
 * lets answer() serve the rest where it was called. Both routes pass an address through
 * open_address() before it is opened.
 */
#include "builtin_api.h"

#include <glib.h>
#include <sys/utsname.h>

#include "json_writer.h"
#include "utf8.h"

namespace orbel {

namespace {

std::string json_text(std::string_view text) { return json_string(text); }

std::string json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

// Cuts the name at the first dot or at sign, then swaps underscores for hyphens: "sr_RS@latin"
// gives "sr-RS". The cut comes before the comparison, so "C.UTF-8" becomes "C" and yields nothing
// too. A name with neither sign is kept whole, as find_first_of then returns npos.
std::optional<std::string> locale_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

OsFacts read_os_facts() {
  OsFacts facts;
  facts.platform = "linux";
  struct utsname names {};
  // If uname fails, version and arch stay empty and only the system's type gets a fixed value.
  if (uname(&names) == 0) {
    facts.version = names.release;
    facts.os_type = names.sysname;
    facts.arch = names.machine;
  } else {
    facts.os_type = "Linux";
  }
  facts.tempdir = g_get_tmp_dir();
  // The first name is the most specific one the settings give.
  const gchar* const* languages = g_get_language_names();
  // Under the C locale the first name is "C", which locale_tag turns into nothing, so Os.locale
  // answers null.
  if (languages && languages[0]) facts.locale = locale_tag(languages[0]);
  return facts;
}

CommandAnswer BuiltinApiService::answer(const HostCommand& command) {
  // A call without a module is looked up under the empty name, which fails as not enabled unless
  // the policy lists such a module.
  const std::string module = command.module.value_or("");
  const BuiltinDecision decision = config_.builtin_api.decide(module, command.cmd);
  switch (decision.verdict) {
    case BuiltinVerdict::module_not_enabled:
      return CommandAnswer::failure("The built-in module `" + quoted_input(module) + "` is not enabled");
    case BuiltinVerdict::unknown_command:
      // With this verdict the module has matched a name in the policy's table, so it goes into the
      // text as it is; the command is still the caller's own text and passes through quoted_input.
      return CommandAnswer::failure("The built-in module `" + module + "` has no command `" + quoted_input(command.cmd) +
                                    "`");
    case BuiltinVerdict::refused:
      return CommandAnswer::failure("`" + module + "." + command.cmd + "` is not allowed: " +
                                    std::string(decision.capability) + " is refused");
    case BuiltinVerdict::admitted:
      break;
  }
  return admitted(module, command);
}

// Relies on answer() having got an admitted verdict and does not ask the policy again. Outside
// Event, a command that the policy admits but no branch serves ends in a "not available" failure,
// so a newly admitted row needs a branch here or, for Window, in window_query().
CommandAnswer BuiltinApiService::admitted(std::string_view module, const HostCommand& command) {
  const std::string& cmd = command.cmd;
  if (module == "App") {
    if (cmd == "getAppName") return CommandAnswer::success(json_text(config_.package.product_name));
    if (cmd == "getAppVersion") return CommandAnswer::success(json_text(config_.package.version));
    if (cmd == "getShellVersion") return CommandAnswer::success(json_text(deps_.shell_version));
  } else if (module == "Os") {
    if (cmd == "platform") return CommandAnswer::success(json_text(os_.platform));
    if (cmd == "version") return CommandAnswer::success(json_text(os_.version));
    if (cmd == "osType") return CommandAnswer::success(json_text(os_.os_type));
    if (cmd == "arch") return CommandAnswer::success(json_text(os_.arch));
    if (cmd == "tempdir") return CommandAnswer::success(json_text(os_.tempdir));
    if (cmd == "locale") return os_.locale ? CommandAnswer::success(json_text(*os_.locale)) : CommandAnswer::success_null();
  } else if (module == "Event") {
    // The page has no host events to listen to; the calls succeed and do nothing.
    return CommandAnswer::success_null();
  } else if (module == "Shell") {
    if (cmd == "open") return open(command);
  } else if (module == "Window") {
    return window_query(cmd);
  } else if (module == "Notification") {
    // No notifications are ever shown, so permission is never granted.
    if (cmd == "requestNotificationPermission") return CommandAnswer::success(json_text("denied"));
    if (cmd == "isNotificationPermissionGranted") return CommandAnswer::success(json_bool(false));
  }
  return CommandAnswer::failure("The built-in command `" + std::string(module) + "." + quoted_input(cmd) + "` is not available");
}

// The checks go from shape to size to scope, so the scope is only asked about texts of at most
// 8192 bytes: 8192 goes on, 8193 is refused. The address is returned as a copy, which lets
// handle() move it into a job that may outlive the command.
std::variant<std::string, CommandAnswer> BuiltinApiService::open_address(const HostCommand& command) const {
  const auto path = command.args.find("path");
  if (path == command.args.end() || !path->is_string()) {
    return CommandAnswer::failure("`Shell.open` needs a `path` text");
  }
  // Needs the is_string() test above: get_ref throws on a value of another type.
  const std::string& address = path->get_ref<const std::string&>();
  if (address.size() > kMaxOpenAddressBytes) {
    return CommandAnswer::failure("`Shell.open` refuses an address of " + std::to_string(address.size()) +
                                  " bytes: at most " + std::to_string(kMaxOpenAddressBytes) + " are opened");
  }
  if (!config_.link_scope.admits(address)) {
    return CommandAnswer::failure("`Shell.open` is not allowed for `" + quoted_input(address) +
                                  "`: it lies outside the link-opening scope");
  }
  // Calling an empty std::function throws, so a missing opener is answered here, before either
  // route calls it.
  if (!deps_.open) return CommandAnswer::failure("`Shell.open` is not available");
  return address;
}

namespace {

CommandAnswer open_with(const UriOpener& open, const std::string& address) {
  // The opener returns a text only on failure; an empty optional means success and becomes a null
  // answer.
  if (auto why = open(address)) return CommandAnswer::failure("Could not open `" + quoted_input(address) + "`: " + *why);
  return CommandAnswer::success_null();
}

}  // namespace

// The blocking route, reached through answer(): it returns only once the opener has.
CommandAnswer BuiltinApiService::open(const HostCommand& command) {
  auto address = open_address(command);
  if (auto* refused = std::get_if<CommandAnswer>(&address)) return std::move(*refused);
  return open_with(deps_.open, std::get<std::string>(address));
}

void BuiltinApiService::handle(const HostCommand& command, Responder respond) {
  // An admitted opening bypasses answer(), so the policy must be asked here as well. A refused
  // Shell.open leaves this false and gets its error text from answer().
  const bool opens = command.module == "Shell" && command.cmd == "open" &&
                     config_.builtin_api.decide("Shell", command.cmd).verdict == BuiltinVerdict::admitted;
  if (!opens) {
    respond(answer(command));
    return;
  }
  // Checked before posting, so a refused address is answered at once and takes no place in the
  // queue.
  auto address = open_address(command);
  if (auto* refused = std::get_if<CommandAnswer>(&address)) {
    respond(std::move(*refused));
    return;
  }
  // The desktop's handler is looked up and started there: it may read many
  // files or wait on the session bus, which the window must not.
  const auto posted = opener_.post(
      [open = deps_.open, address = std::get<std::string>(std::move(address))](const Responder& done) {
        // Runs on the opener's thread with its own copies of the opener and the address, so it
        // needs neither the service nor the command to be still there.
        done(open_with(open, address));
      },
      respond);
  // post() does not call the responder when it turns a job away, so the answer is given here. That
  // is why respond was passed as a copy and not moved.
  if (posted == CommandWorker::Posted::full) respond(CommandAnswer::failure(kBusyError));
  if (posted == CommandWorker::Posted::stopped) respond(CommandAnswer::failure(kStoppedError));
}

CommandAnswer BuiltinApiService::window_query(std::string_view name) {
  // Tested before the name, so without a window an unknown query gets this answer too.
  if (!deps_.window) return CommandAnswer::failure("The window is not available");
  const WindowQueries& window = *deps_.window;
  std::string out;
  JsonWriter json(out);
  if (name == "position") {
    const auto point = window.position();
    // An unknown position is a successful null, not a failure; nothing has been written to out
    // yet.
    if (!point) return CommandAnswer::success_null();
    json.begin_object();
    json.field("x", point->x);
    json.field("y", point->y);
    json.end_object();
  } else if (name == "size") {
    const WindowExtent size = window.size();
    json.begin_object();
    json.field("width", size.width);
    json.field("height", size.height);
    json.end_object();
  } else if (name == "state") {
    const WindowState s = window.state();
    json.begin_object();
    // The first element names std::pair, which fixes the list's type for the bare braces after it.
    // The fields are written in the list's order.
    for (const auto& [key, value] : {std::pair{"visible", s.visible}, {"focused", s.focused},
                                     {"maximized", s.maximized}, {"minimized", s.minimized},
                                     {"fullscreen", s.fullscreen}, {"decorated", s.decorated},
                                     {"resizable", s.resizable}}) {
      json.field(key, value);
    }
    json.end_object();
  } else if (name == "title") {
    json.string(window.title());
  } else if (name == "theme") {
    json.string(window.theme());
  } else if (name == "monitors") {
    json.begin_array();
    // With no monitors the loop adds nothing and the answer is an empty array.
    for (const MonitorInfo& m : window.monitors()) {
      json.begin_object();
      json.field("name", m.name);
      json.field("x", m.x);
      json.field("y", m.y);
      json.field("width", m.width);
      json.field("height", m.height);
      json.field("scale_factor", m.scale_factor);
      json.end_object();
    }
    json.end_array();
  } else {
    return CommandAnswer::failure("The built-in command `Window." + quoted_input(name) + "` is not available");
  }
  return CommandAnswer::success(std::move(out));
}

}  // namespace orbel
