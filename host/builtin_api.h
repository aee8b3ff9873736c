// Answers calls of the built-in script API as the policy admits or refuses them.
// Module and command names are listed in builtin_api_policy.h. Answers:
//   App.getAppName / getAppVersion        "Tessavik Orbel" / "0.0.0"
//   App.getShellVersion                    the shell's version text
//   Os.platform "linux", Os.osType "Linux", Os.version the kernel release,
//   Os.arch the machine ("x86_64"), Os.tempdir, Os.locale ("es-ES", or null under C/POSIX)
//   Event.listen / unlisten / emit         null (the page has no events to route)
//   Shell.open {"path": text}              null once handed to the opener; an
//     address past kMaxOpenAddressBytes is refused. Through handle() the
//     opening runs on a thread of its own (it can block), in order.
//   Window.position {"x","y"} or null, size {"width","height"},
//     state {"visible","focused","maximized","minimized","fullscreen","decorated","resizable"},
//     title text, theme "light" | "dark",
//     monitors [{"name","x","y","width","height","scale_factor"}]
//   Notification.requestNotificationPermission "denied",
//     isNotificationPermissionGranted false: this program shows no notifications.
// Refusals and failures are error strings naming what was refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_config.h"
#include "command_worker.h"
#include "message_handler.h"

namespace orbel {

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = false;
  bool resizable = false;
};

struct MonitorInfo {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;  // logical pixels
  int height = 0;
  double scale_factor = 1.0;
};

// The window queries the shell answers about MainWindow (main thread only).
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  // Outer position on the desktop; nothing where the display server keeps it
  // from clients (Wayland).
  virtual std::optional<WindowPoint> position() const = 0;
  // Inner size in logical pixels.
  virtual WindowExtent size() const = 0;
  virtual WindowState state() const = 0;
  virtual std::string title() const = 0;
  // "light" or "dark".
  virtual std::string theme() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
};

// Opens an address with the desktop's default handler; answers an error text
// when that fails.
using UriOpener = std::function<std::optional<std::string>(const std::string& uri)>;

struct OsFacts {
  std::string platform;  // "linux"
  std::string version;   // kernel release
  std::string os_type;   // "Linux"
  std::string arch;      // "x86_64", "aarch64", ...
  std::string tempdir;
  std::optional<std::string> locale;  // BCP 47 tag
};

// From uname, g_get_tmp_dir and the locale settings (LC_ALL, LC_MESSAGES, LANG).
OsFacts read_os_facts();

// "es_ES.UTF-8@euro" -> "es-ES"; nothing for "C" and "POSIX".
std::optional<std::string> locale_tag(std::string_view posix_name);

struct BuiltinApiDeps {
  UriOpener open;
  std::shared_ptr<WindowQueries> window;  // null: window queries fail
  std::string shell_version;
};

// No address a page opens is longer: a URL past this is refused unread.
inline constexpr std::size_t kMaxOpenAddressBytes = 8 * 1024;

class BuiltinApiService : public BuiltinApi {
 public:
  BuiltinApiService(const AppConfig& config, BuiltinApiDeps deps, OsFacts os = read_os_facts())
      : config_(config), deps_(std::move(deps)), os_(std::move(os)) {}

  // Opens on the calling thread.
  CommandAnswer answer(const HostCommand& command) override;
  // Opens on the opener's thread and answers from there.
  void handle(const HostCommand& command, Responder respond) override;

  // The window is gone: as CommandWorker::stop, for an opening under way.
  bool stop(std::chrono::milliseconds grace) { return opener_.stop(grace); }

 private:
  CommandAnswer admitted(std::string_view module, const HostCommand& command);
  CommandAnswer window_query(std::string_view name);
  CommandAnswer open(const HostCommand& command);
  // The address to open, or the refusal.
  std::variant<std::string, CommandAnswer> open_address(const HostCommand& command) const;

  const AppConfig& config_;
  BuiltinApiDeps deps_;
  OsFacts os_;
  // Its jobs hold copies of what they use; declared last all the same.
  CommandWorker opener_;
};

}  // namespace orbel
