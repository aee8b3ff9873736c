// The shell's own page script: gives every page the bridge entry point
// window.__orbelPost before the page's first script runs.
#pragma once

#include <string_view>

#include "page_origin.h"

namespace orbel {

// Name of the WebKit script message handler the bridge posts through.
inline constexpr const char* kBridgeChannel = kPageScheme.data();

// Source of the document-start user script.
std::string_view bridge_script_source();

}  // namespace orbel
