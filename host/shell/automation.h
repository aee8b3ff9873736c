// Lets WebKitWebDriver start and drive the program. Only builds made with
// ORBEL_AUTOMATION honour it; elsewhere every function does nothing.
#pragma once

#include <webkit/webkit.h>

namespace orbel {

// Whether this run was started by WebKitWebDriver (it passes --automation).
bool automation_requested(int argc, char** argv);

// Allows automation sessions on `context`.
void allow_automation(WebKitWebContext* context);

// Hands `view` (created controlled by automation) to every session that starts.
void serve_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace orbel
