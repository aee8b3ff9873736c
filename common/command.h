// What travels between the page and the host: one parsed message and its one answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orbel {

struct HostCommand {
  std::string cmd;
  std::uint64_t callback = 0;  // the page's success function is window["_" + callback]
  std::uint64_t error = 0;     // and its error function window["_" + error]
  // Present only on calls of the built-in script API.
  std::optional<std::string> module;
  // Every other member of the message, kept together.
  nlohmann::json args = nlohmann::json::object();
};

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
  virtual void handle(std::string_view command, const HostCommand& message, Responder respond) = 0;
};

}  // namespace orbel
