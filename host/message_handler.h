// Takes one message text from the page and sees it answered: parse, origin
// check, built-in script API, plug-in commands, then the own command table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command.h"
#include "host_command.h"
#include "page_origin.h"
#include "command_router.h"
#include "command_worker.h"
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
  // The same answer through `respond`, exactly once; a call that may block
  // (opening an address with the desktop) answers later, from another thread.
  virtual void handle(const HostCommand& command, Responder respond) { respond(answer(command)); }
};

// Parses a message; on failure, the description for the page's console.
// A lone surrogate escape ("\ud800", which JSON.stringify writes for a lone
// surrogate) reads as U+FFFD.
std::variant<HostCommand, std::string> parse_host_command(std::string_view text);

// `text` with every \u escape of a lone surrogate made \ufffd, when it has
// one (same length); nothing when it has none.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

// Whether `url` is a page of kPageOrigin (and not merely a look-alike host).
bool is_page_origin(std::string_view url);

// Messages past this size are not parsed: nothing the page sends comes near
// it, and parsing one of tens of megabytes would hold the window for
// seconds. Such a message is answered with an error to its ids, found by a
// skim that reads no string.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// The ids of a message too large to parse, when it is a JSON object with
// both as whole numbers (looked for at its top level only).
struct SkimmedIds {
  std::optional<std::uint64_t> callback;
  std::optional<std::uint64_t> error;
};
SkimmedIds skim_ids(std::string_view text);

// The script that hands `answer` to the page's function for its id.
std::string answer_script(const CommandAnswer& answer, std::uint64_t callback, std::uint64_t error);
// The script that writes `text` as an error entry on the page's console.
std::string console_error_script(std::string_view text);

// Where the commands that read the machine run.
enum class CommandThread {
  caller,  // at once, on the thread that hands in the message (tests, tools)
  worker,  // on the handler's own worker thread, in order (the program)
};

// The error a command gets when CommandWorker::kMaxWaiting already wait.
inline constexpr std::string_view kBusyError =
    "the host is busy: 1000 commands are already waiting, so this one was not run; ask again later";

// The error a command gets once the window has closed, or when no thread can
// be had to run it.
inline constexpr std::string_view kStoppedError = "the host is not running commands: it is closing or has no thread for them";

class MessageHandler {
 public:
  MessageHandler(PluginRegistry plugins, CommandRouter router, std::shared_ptr<BuiltinApi> builtin = nullptr,
                 CommandThread commands = CommandThread::caller);

  // Every well-formed message gets exactly one answer script through `sink`;
  // a malformed one gets a console error and no answer. Parsing, the origin
  // check and the built-in script API are answered on the calling thread;
  // plug-in and own commands on the worker, whose thread then calls `sink`.
  // Past the worker's bound a command is answered kBusyError at once.
  void handle(std::string_view text, std::string_view sender_url, const ScriptSink& sink) const;

  // The window is gone: drops the waiting commands and waits at most `grace`
  // for a running one. False when one still runs: the caller then ends the
  // process without destructors (see CommandWorker::stop).
  bool stop(std::chrono::milliseconds grace) const;

  // Routes a command that passed parsing and the origin check, on the calling
  // thread. A command that throws is answered with its error.
  void dispatch(const HostCommand& command, Responder respond) const;

 private:
  void route(const HostCommand& command, const Responder& respond) const;

  PluginRegistry plugins_;
  CommandRouter router_;
  std::shared_ptr<BuiltinApi> builtin_;
  // Declared last, so destroyed first: its thread, whose jobs use every
  // member above through `this`, has ended before any of them goes.
  std::unique_ptr<CommandWorker> worker_;
};

}  // namespace orbel
