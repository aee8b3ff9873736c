// Takes one message text from the page and sees it answered: parse, origin
// check, built-in script API, plug-in commands, then the own command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "command.h"
#include "host_command.h"
#include "page_origin.h"
#include "command_router.h"
#include "plugin_registry.h"

namespace orbel {

// The member that marks a call of the built-in script API.
inline constexpr std::string_view kModuleMember = "__orbelModule";

// Receives script text for the sending page. May be called from another thread
// (a plug-in may answer from its own); the shell must hop to the main thread.
using ScriptSink = std::function<void(std::string script)>;

// Answers calls of the built-in script API.
class BuiltinApi {
 public:
  virtual ~BuiltinApi() = default;
  virtual CommandAnswer answer(const HostCommand& command) = 0;
};

// Parses a message; on failure, the description for the page's console.
std::variant<HostCommand, std::string> parse_host_command(std::string_view text);

// Whether `url` is a page of kPageOrigin (and not merely a look-alike host).
bool is_page_origin(std::string_view url);

// Answers from this size on reach the page through JSON.parse of a string
// rather than as a script literal.
inline constexpr std::size_t kParsedAnswerBytes = 16 * 1024;

// The script that hands `answer` to the page's function for its id.
std::string answer_script(const CommandAnswer& answer, std::uint64_t callback, std::uint64_t error);
// The script that writes `text` as an error entry on the page's console.
std::string console_error_script(std::string_view text);

// Runs a command that reads the machine: in the program on the worker thread
// (command_worker.h), in order; by default at once on the calling thread.
using CommandRunner = std::function<void(std::function<void()> command)>;

class MessageHandler {
 public:
  MessageHandler(PluginRegistry plugins, CommandRouter router, std::shared_ptr<BuiltinApi> builtin = nullptr,
                 CommandRunner runner = nullptr)
      : plugins_(std::move(plugins)),
        router_(std::move(router)),
        builtin_(std::move(builtin)),
        runner_(std::move(runner)) {}

  // Every well-formed message gets exactly one answer script through `sink`;
  // a malformed one gets a console error and no answer. Parsing, the origin
  // check and the built-in script API are answered on the calling thread;
  // plug-in and own commands through the runner, whose thread then calls
  // `sink`.
  void handle(std::string_view text, std::string_view sender_url, const ScriptSink& sink) const;

  // Routes a command that passed parsing and the origin check, on the calling
  // thread. A command that throws is answered with its error.
  void dispatch(const HostCommand& command, Responder respond) const;

 private:
  void route(const HostCommand& command, const Responder& respond) const;

  PluginRegistry plugins_;
  CommandRouter router_;
  std::shared_ptr<BuiltinApi> builtin_;
  CommandRunner runner_;
};

}  // namespace orbel
