// What a command answers, and the plug-ins that answer them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_args.h"

namespace orbel {

// The bound every answer asked each second keeps strictly under: from this
// size on an answer reaches the page through JSON.parse of a string rather
// than as a script literal, at a cost the once-a-second answers must not pay.
inline constexpr std::size_t kAnswerBytes = 16 * 1024;

// Exactly one of success or error; `json` is the compact JSON text of the value.
struct CommandAnswer {
  bool ok = true;
  std::string json;

  static CommandAnswer success(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandAnswer success_null() { return {true, "null"}; }
  // Every error this program answers is a JSON string.
  static CommandAnswer failure(std::string_view text);
};

// Takes the answer of one command. Called exactly once, from any thread.
using Responder = std::function<void(CommandAnswer)>;

// A named group of commands reached as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void handle(std::string_view command, const CommandArgs& args, Responder respond) = 0;
};

}  // namespace orbel
