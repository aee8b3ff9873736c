// Lets WebKitWebDriver start and drive the program. Only builds made with
// ORBEL_AUTOMATION honour it; elsewhere every function does nothing.
#pragma once

#include <webkit/webkit.h>

#include <optional>

#include "machine_roots.h"
#include "plugin_registry.h"

namespace orbel {

// Whether this run was started by WebKitWebDriver (it passes --automation).
bool automation_requested(int argc, char** argv);

// Allows automation sessions on `context`.
void allow_automation(WebKitWebContext* context);

// The machine tree named by ORBEL_E2E_MACHINE_ROOT, whose figures the
// program's own commands then answer (end-to-end tests show a fixture
// machine's adapters this way); nothing when it is unset or empty. A value
// that is not a folder with a proc folder in it throws std::runtime_error.
// Builds without automation never read the variable.
std::optional<MachineRoots> e2e_machine_roots();

// When ORBEL_E2E_STALL_READ is "GLOB:SECONDS" (e.g. "/proc/*/cmdline:40"),
// every read of a machine file whose path matches sleeps that long first,
// wherever it runs, as a read that blocks in the kernel would. Unset, empty
// or malformed, and in builds without automation: nothing.
void e2e_stall_reads();

// Hands `view` (created controlled by automation) to every session that starts.
void serve_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace orbel
