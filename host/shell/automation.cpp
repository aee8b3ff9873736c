/*
 * Connects WebKit's automation signals to the program's one view, and reads the environment
 * variables that end-to-end tests set. Once a context allows automation, a started session is
 * given the program's name and a handler that answers its request for a view. Without
 * ORBEL_AUTOMATION, stubs with the same signatures let callers compile unchanged.
 */
#include "automation.h"

#include "read_stall.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orbel {

#ifdef ORBEL_AUTOMATION

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The program has one window: every session drives it.
  return static_cast<WebKitWebView*>(data);
}

// `data` is the view given to serve_automation, passed on to the session's own handler.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tessavik Orbel");
  webkit_application_info_set_version(info, 0, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference, so the one made here is released.
  webkit_application_info_unref(info);
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_create_web_view), data,
                          static_cast<GConnectFlags>(0));
}

}  // namespace

bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

void allow_automation(WebKitWebContext* context) { webkit_web_context_set_automation_allowed(context, TRUE); }

void serve_automation(WebKitWebContext* context, WebKitWebView* view) {
  // Connected through the view as an object, so GLib drops the handler when the view is finalized
  // and it never receives a dead pointer.
  g_signal_connect_object(context, "automation-started", G_CALLBACK(on_automation_started), view,
                          static_cast<GConnectFlags>(0));
}

std::optional<MachineRoots> e2e_machine_roots() {
  const char* value = std::getenv("ORBEL_E2E_MACHINE_ROOT");
  if (value == nullptr || *value == '\0') return std::nullopt;
  // A mistyped folder would answer as a machine without adapters: a test
  // would then pass or fail for the wrong reason.
  const std::filesystem::path root(value);
  // With an error code, a folder that cannot be examined counts as false and reaches the message
  // below instead of a filesystem exception.
  std::error_code ec;
  if (!std::filesystem::is_directory(root / "proc", ec)) {
    throw std::runtime_error(std::string("ORBEL_E2E_MACHINE_ROOT '") + value +
                             "' is not a folder with a proc folder in it");
  }
  return MachineRoots::under(root);
}

namespace {

}  // namespace

void e2e_stall_reads() {
  const char* value = std::getenv("ORBEL_E2E_STALL_READ");
  const std::string_view text = value ? value : "";
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return;
  const int seconds = std::atoi(std::string(text.substr(colon + 1)).c_str());
  // atoi gives 0 for text that does not start with a number, so "GLOB:abc" and "GLOB:" stop here
  // too.
  if (seconds <= 0) return;
  stall_machine_reads(std::string(text.substr(0, colon)), std::chrono::seconds(seconds));
}

#else

// Without automation support the command line is ignored entirely.
bool automation_requested(int, char**) { return false; }
void allow_automation(WebKitWebContext*) {}
void serve_automation(WebKitWebContext*, WebKitWebView*) {}
std::optional<MachineRoots> e2e_machine_roots() { return std::nullopt; }
void e2e_stall_reads() {}

#endif

}  // namespace orbel
