// Which calls of the built-in script API the host admits. The page itself uses
// none of them; the table only bounds what a page could reach.
//
// Modules and their commands (a call carries the module in the message's
// module member and the command in `cmd`):
//   App           getAppName, getAppVersion, getShellVersion | refused: show, hide
//   Os            platform, version, osType, arch, tempdir, locale
//   Event         listen, unlisten, emit
//   Shell         open (only addresses inside the link-opening scope)
//                 | refused: execute, stdinWrite, killChild
//   Window        position, size, state, title, theme, monitors
//                 | refused: createWebview and every command that changes the window
//                   (setSize, setPosition, setTitle, show, hide, close, minimize, ...)
//   Notification  requestNotificationPermission, isNotificationPermissionGranted
//                 | refused: notification
// Every other module (file system, paths, dialogs, HTTP, clipboard, ...) is not enabled.
#pragma once

#include <span>
#include <string_view>

namespace orbel {

struct BuiltinRule {
  std::string_view command;
  bool admitted;
  std::string_view capability;  // what the command does, named in a refusal
};

struct BuiltinModuleRules {
  std::string_view module;
  std::span<const BuiltinRule> rules;
};

enum class BuiltinVerdict { admitted, refused, unknown_command, module_not_enabled };

struct BuiltinDecision {
  BuiltinVerdict verdict;
  std::string_view capability;  // set for admitted and refused commands
};

class BuiltinApiPolicy {
 public:
  constexpr explicit BuiltinApiPolicy(std::span<const BuiltinModuleRules> modules) : modules_(modules) {}

  BuiltinDecision decide(std::string_view module, std::string_view command) const;
  std::span<const BuiltinModuleRules> modules() const { return modules_; }

 private:
  std::span<const BuiltinModuleRules> modules_;
};

// This program's policy.
const BuiltinApiPolicy& builtin_api_policy();

}  // namespace orbel
