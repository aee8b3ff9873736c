/*
 * Holds the fixed tables of built-in commands and looks up a call's verdict in them. Each module
 * has an array of rules, kModules ties the arrays to module names, and kPolicy wraps that list for
 * builtin_api_policy() to hand out. The tables are constexpr and view string literals, so the
 * capability text in a decision stays valid for the whole run. A row marked false differs from a
 * missing row: the first is refused with its capability named, the second is an unknown command.
 */
#include "builtin_api_policy.h"

namespace orbel {

namespace {

// The capability must read well before "is refused", since the service builds texts such as
// "`App.show` is not allowed: showing the application is refused".
constexpr BuiltinRule kApp[] = {
    {"getAppName", true, "reading the application's name"},
    {"getAppVersion", true, "reading the application's version"},
    {"getShellVersion", true, "reading the shell's version"},
    {"show", false, "showing the application"},
    {"hide", false, "hiding the application"},
};

constexpr BuiltinRule kOs[] = {
    {"platform", true, "reading the platform"},   {"version", true, "reading the system's version"},
    {"osType", true, "reading the system's type"}, {"arch", true, "reading the processor architecture"},
    {"tempdir", true, "reading the temporary folder"}, {"locale", true, "reading the locale"},
};

constexpr BuiltinRule kEvent[] = {
    {"listen", true, "listening to events"},
    {"unlisten", true, "no longer listening to events"},
    {"emit", true, "sending events"},
};

// Admitting open is only the first gate: BuiltinApiService::open_address() still checks each
// address for size and scope.
constexpr BuiltinRule kShell[] = {
    {"open", true, "opening addresses with the desktop's default handler"},
    {"execute", false, "running programs"},
    {"stdinWrite", false, "writing to a running program"},
    {"killChild", false, "ending programs"},
};

// Setting a refused row to true would not make it work by itself: window_query() has no branch for
// it and would answer that it is not available.
constexpr BuiltinRule kWindow[] = {
    {"position", true, "reading the window's position"},
    {"size", true, "reading the window's size"},
    {"state", true, "reading the window's state"},
    {"title", true, "reading the window's title"},
    {"theme", true, "reading the window's theme"},
    {"monitors", true, "reading the monitors"},
    {"createWebview", false, "creating windows"},
    {"setSize", false, "resizing the window"},
    {"setMinSize", false, "resizing the window"},
    {"setMaxSize", false, "resizing the window"},
    {"setResizable", false, "resizing the window"},
    {"setPosition", false, "moving the window"},
    {"setTitle", false, "changing the window's title"},
    {"show", false, "showing the window"},
    {"hide", false, "hiding the window"},
    {"close", false, "closing the window"},
    {"minimize", false, "minimising the window"},
    {"unminimize", false, "minimising the window"},
    {"maximize", false, "maximising the window"},
    {"unmaximize", false, "maximising the window"},
    {"toggleMaximize", false, "maximising the window"},
    {"setFullscreen", false, "making the window full screen"},
    {"setDecorations", false, "changing the window's decorations"},
    {"setAlwaysOnTop", false, "keeping the window on top"},
    {"setIcon", false, "changing the window's icon"},
    {"setCursorIcon", false, "changing the cursor"},
    {"setCursorVisible", false, "changing the cursor"},
    {"setCursorPosition", false, "moving the cursor"},
    {"startDragging", false, "dragging the window"},
    {"print", false, "printing"},
    {"center", false, "centring the window"},
    {"requestUserAttention", false, "asking for the user's attention"},
    {"setSkipTaskbar", false, "hiding the window from the taskbar"},
    {"setContentProtected", false, "protecting the window's content"},
};

// Admitted here means that the page may ask; the service then answers "denied" and false.
constexpr BuiltinRule kNotification[] = {
    {"requestNotificationPermission", true, "asking for permission to notify"},
    {"isNotificationPermissionGranted", true, "reading the permission to notify"},
    {"notification", false, "showing notifications"},
};

constexpr BuiltinModuleRules kModules[] = {
    {"App", kApp},       {"Os", kOs},         {"Event", kEvent},
    {"Shell", kShell},   {"Window", kWindow}, {"Notification", kNotification},
};

constexpr BuiltinApiPolicy kPolicy{kModules};

}  // namespace

// Compares names exactly, case included, and stops at the first module that matches: "Shell" with
// "Open" gives unknown_command, while "shell" gives module_not_enabled. A second entry for the
// same module would never be reached, so a module's rules belong in one array.
BuiltinDecision BuiltinApiPolicy::decide(std::string_view module, std::string_view command) const {
  for (const auto& m : modules_) {
    if (m.module != module) continue;
    for (const auto& rule : m.rules) {
      if (rule.command == command) {
        return {rule.admitted ? BuiltinVerdict::admitted : BuiltinVerdict::refused, rule.capability};
      }
    }
    return {BuiltinVerdict::unknown_command, {}};
  }
  return {BuiltinVerdict::module_not_enabled, {}};
}

const BuiltinApiPolicy& builtin_api_policy() { return kPolicy; }

}  // namespace orbel
