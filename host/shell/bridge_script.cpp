#include "bridge_script.h"

namespace orbel {

// Everything the function needs is captured while the page has had no chance
// to run: a page script that later replaces JSON.stringify, Object.fromEntries
// or window.webkit cannot redirect or read what the bridge posts.
std::string_view bridge_script_source() {
  static constexpr std::string_view kSource = R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.orbel;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__orbelPost")) {
    return;
  }
  var post = Function.prototype.bind.call(channel.postMessage, channel);
  var stringify = JSON.stringify;
  var fromEntries = Object.fromEntries;
  var MapType = Map;
  // Maps travel as plain objects with the same entries.
  function replacer(key, value) {
    return value instanceof MapType ? fromEntries(value) : value;
  }
  var send = function __orbelPost(message) {
    post(stringify(message, replacer));
  };
  Object.freeze(send);
  Object.defineProperty(window, "__orbelPost", {
    value: send,
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";
  return kSource;
}

}  // namespace orbel
