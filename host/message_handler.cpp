/*
 * Turns a message text from the page into the script that answers it. handle() checks size, form
 * and sender, then runs the command on the calling thread or posts it to the worker; both ways
 * lead through dispatch() to route(), which picks the built-in API, a plug-in or the command
 * table. The responder made in handle() holds the sink and the two ids, so an answer can come
 * later and from another thread. A message that fails to parse is reported on the page's console
 * instead. The small text scanners serve messages too large to parse and escapes of lone
 * surrogates.
 */
#include "message_handler.h"

#include <atomic>
#include <charconv>
#include <exception>
#include <utility>

#include "command_args_json.h"
#include "hex.h"
#include "json_writer.h"
#include "utf8.h"

namespace orbel {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Gives the id, or the reason it cannot be used. The parser marks -1, 1.0 and numbers over 64 bits
// as something other than unsigned, so they are refused, not converted.
std::variant<std::uint64_t, std::string> read_id(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) {
    return std::string("missing field `") + name + "`";
  }
  if (!it->is_number_unsigned()) {
    return std::string("invalid type for field `") + name + "`: expected an unsigned integer";
  }
  return it->get<std::uint64_t>();
}

// The code unit of a "\uXXXX" escape at text[i] (the backslash), or -1.
long unit_at(std::string_view text, std::size_t i) {
  // A text too short for all six characters gives -1 before any is read, so callers may ask about
  // the place after the last escape.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  const auto unit = parse_hex4(text.substr(i + 2, 4));
  return unit ? static_cast<long>(*unit) : -1;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

static_assert(CommandWorker::kMaxWaiting == 1000, "kBusyError names the bound");

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// Past the string that opens at t[i]; npos when it never closes.
std::size_t skip_string(std::string_view t, std::size_t i) {
  // A backslash as the last character moves i past the end, which ends the loop: the string never
  // closed.
  for (++i; i < t.size();) {
    i = t.find_first_of("\"\\", i);
    if (i == std::string_view::npos) return i;
    if (t[i] == '"') return i + 1;
    i += 2;  // an escape: the next character is never the end
  }
  return std::string_view::npos;
}

// Past the value that starts at t[i]; npos when it never ends.
std::size_t skip_value(std::string_view t, std::size_t i) {
  // Counts open brackets of both kinds without matching them, since only the value's end is
  // sought: {"a":[1]} reaches 2 and ends on the return to 0.
  std::size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = skip_string(t, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // This bracket closes the enclosing object, not the value: in {"error":7} the 7 ends just
      // before it.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_space(c))) {
      return i;
    }
    ++i;
  }
  return depth == 0 ? i : std::string_view::npos;
}

}  // namespace

// Keeps what it found before anything malformed stopped it, so the caller must check that both ids
// are there. skip_value() passes nested objects whole, so an "error" inside one is not taken. Of a
// repeated key the last usable number stays.
SkimmedIds skim_ids(std::string_view t) {
  SkimmedIds ids;
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return ids;
  i = skip_space(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    const std::size_t key_end = skip_string(t, i);
    if (key_end == std::string_view::npos) return ids;
    // key_end is past the closing quote, so both quotes come off: "error" opening at i = 1 gives
    // key_end 8 and length 5.
    const std::string_view key = t.substr(i + 1, key_end - i - 2);
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return ids;
    i = skip_space(t, i + 1);
    const std::size_t value_end = skip_value(t, i);
    if (value_end == std::string_view::npos) return ids;
    const std::string_view value = t.substr(i, value_end - i);
    if (key == "callback" || key == "error") {
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The number must fill the whole value: 12.5 stops the conversion early and one over 64 bits
      // reports an error, so either leaves the id unset.
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        (key == "callback" ? ids.callback : ids.error) = n;
      }
    }
    i = skip_space(t, value_end);
    if (i >= t.size() || t[i] != ',') break;
    i = skip_space(t, i + 1);
  }
  return ids;
}

// Copies the text only at the first lone surrogate. Each replacement swaps four characters for
// four, so positions found in `text` hold in the copy as well.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> mended;
  // A backslash outside a string already makes the text invalid JSON, so
  // every escape is taken as it comes; "\\" is one escape, which keeps an
  // escaped backslash followed by "ud800" as it stands.
  for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    const long unit = unit_at(text, i);
    if (unit < 0) {
      i += 2;  // any other escape, or a malformed one the parser refuses
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(unit_at(text, i + 6))) {
      i += 12;  // a pair: one character
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (!mended) mended.emplace(text);
      mended->replace(i + 2, 4, "fffd");
    }
    i += 6;
  }
  return mended;
}

std::variant<HostCommand, std::string> parse_host_command(std::string_view text) {
  const std::optional<std::string> mended = mend_lone_surrogates(text);
  // From here `text` views the local copy, which must live until parsing is done.
  if (mended) text = *mended;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::string("invalid message: not JSON");
  }
  if (!value.is_object()) {
    return std::string("invalid message: expected a JSON object");
  }
  HostCommand command;
  auto cmd = value.find("cmd");
  if (cmd == value.end()) {
    return std::string("invalid message: missing field `cmd`");
  }
  if (!cmd->is_string()) {
    return std::string("invalid message: invalid type for field `cmd`: expected a string");
  }
  command.cmd = cmd->get<std::string>();
  // The first letter is enough to tell the two names apart when the id is stored.
  for (const char* name : {"callback", "error"}) {
    auto id = read_id(value, name);
    if (auto* why = std::get_if<std::string>(&id)) {
      return "invalid message: " + *why;
    }
    (name[0] == 'c' ? command.callback : command.error) = std::get<std::uint64_t>(id);
  }
  for (auto& [name, member] : value.items()) {
    if (name == "cmd" || name == "callback" || name == "error") continue;
    if (name == kModuleMember) {
      if (!member.is_string()) {
        return std::string("invalid message: invalid type for field `") + std::string(kModuleMember) +
               "`: expected a string";
      }
      command.module = member.get<std::string>();
      continue;
    }
    // `value` is not used after this loop, so its members can be moved out.
    command.args[name] = std::move(member);
  }
  return command;
}

// A null worker_ is how handle() and stop() know that commands run on the calling thread.
MessageHandler::MessageHandler(PluginRegistry plugins, CommandRouter router, std::shared_ptr<BuiltinApi> builtin,
                               CommandThread commands)
    : plugins_(std::move(plugins)),
      router_(std::move(router)),
      builtin_(std::move(builtin)),
      worker_(commands == CommandThread::worker ? std::make_unique<CommandWorker>() : nullptr) {}

bool is_page_origin(std::string_view url) {
  if (!url.starts_with(kPageOrigin)) return false;
  if (url.size() == kPageOrigin.size()) return true;
  const char next = url[kPageOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string answer_script(const CommandAnswer& answer, std::uint64_t callback, std::uint64_t error) {
  const std::string name = "_" + std::to_string(answer.ok ? callback : error);
  // A large answer goes to the JSON parser as one string: measured no dearer
  // than a script literal at any size, and cheaper from tens of kilobytes up.
  // Either way the page receives the same value.
  const bool parsed = answer.json.size() >= kAnswerBytes;
  std::string script;
  // An estimate that spares most regrowth; the string still grows when the escapes and the fixed
  // script text need more.
  script.reserve(answer.json.size() + answer.json.size() / 8 + 200);
  script += "(function(){var f=window[\"";
  script += name;
  script += "\"];if(typeof f===\"function\"){f(";
  if (parsed) {
    script += "JSON.parse(\"";
    // The writer leaves no control characters, so quotes and backslashes are
    // all that a string literal must escape.
    for (const char c : answer.json) {
      if (c == '"' || c == '\\') script += '\\';
      script += c;
    }
    script += "\")";
  } else {
    script += answer.json;
  }
  script += ");}else{console.warn(\"[Tessavik Orbel] Couldn't find the function for id ";
  script += name.substr(1);
  script += ". This happens when the page was reloaded while the host was still working on a call.\");}})();";
  return script;
}

std::string console_error_script(std::string_view text) { return "console.error(" + json_string(text) + ");"; }

void MessageHandler::handle(std::string_view text, std::string_view sender_url, const ScriptSink& sink) const {
  if (text.size() > kMaxMessageBytes) {
    const std::string why = "message of " + std::to_string(text.size()) + " bytes refused: the host reads messages of up to " +
                            std::to_string(kMaxMessageBytes / 1024) + " KiB";
    // With both ids the refusal reaches the page's error function, so its call ends; otherwise the
    // console is the only place left.
    const SkimmedIds ids = skim_ids(text);
    if (ids.callback && ids.error) {
      sink(answer_script(CommandAnswer::failure(why), *ids.callback, *ids.error));
    } else {
      sink(console_error_script("invalid message: " + why));
    }
    return;
  }
  auto parsed = parse_host_command(text);
  if (auto* why = std::get_if<std::string>(&parsed)) {
    sink(console_error_script(*why));
    return;
  }
  const HostCommand& command = std::get<HostCommand>(parsed);
  const auto callback = command.callback;
  const auto error = command.error;
  // Everything is captured by value: the worker may answer after handle() has returned and its
  // arguments are gone.
  Responder respond = [sink, callback, error](CommandAnswer answer) {
    sink(answer_script(answer, callback, error));
  };
  // Checked after parsing, because the refusal needs the ids to reach the page's error function.
  if (!is_page_origin(sender_url)) {
    respond(CommandAnswer::failure("Scope not defined for window `main` and URL `" + quoted_input(sender_url) +
                                   "`: this page has no access to the host"));
    return;
  }
  // The built-in API reads no machine file and may touch the window: it stays
  // on this thread.
  if (command.module || !worker_) {
    dispatch(command, std::move(respond));
    return;
  }
  // The job takes the command out of `parsed`, so `command` must not be read after this. `respond`
  // is not moved in, since the two refusals below, sent on this thread, still need it.
  const auto posted = worker_->post(
      [this, command = std::get<HostCommand>(std::move(parsed))](const Responder& answer) { dispatch(command, answer); },
      respond);
  if (posted == CommandWorker::Posted::full) respond(CommandAnswer::failure(kBusyError));
  if (posted == CommandWorker::Posted::stopped) respond(CommandAnswer::failure(kStoppedError));
}

// Without a worker there is no thread to wait for, so this is true at once.
bool MessageHandler::stop(std::chrono::milliseconds grace) const { return !worker_ || worker_->stop(grace); }

void MessageHandler::dispatch(const HostCommand& command, Responder respond) const {
  // Exactly one answer, even when a reader throws after answering or before.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared because copies of `once` may outlive this call. exchange() lets the first
  // answer through and drops the rest, including the error of a command that answers and then
  // throws.
  Responder once = [answered, respond = std::move(respond)](CommandAnswer answer) {
    if (answered->exchange(true)) return;
    respond(std::move(answer));
  };
  try {
    route(command, once);
  } catch (const std::exception& error) {
    once(CommandAnswer::failure(command.cmd + ": " + error.what()));
  }
}

// The module is looked at first, so a command that has one goes to the built-in API even if its
// name starts with "plugin:".
void MessageHandler::route(const HostCommand& command, const Responder& respond) const {
  if (command.module) {
    if (!builtin_) {
      respond(CommandAnswer::failure("The built-in module `" + quoted_input(*command.module) + "` is not enabled"));
      return;
    }
    // It may answer later, from another thread (opening an address).
    builtin_->handle(command, respond);
    return;
  }
  std::string_view name = command.cmd;
  if (name.starts_with(kPluginPrefix)) {
    name.remove_prefix(kPluginPrefix.size());
    const auto bar = name.find('|');
    // "plugin:a|b" gives plugin "a" and command "b"; without a bar the whole rest is the plugin
    // name and the command is empty.
    const std::string_view plugin_name = name.substr(0, bar);
    const std::string_view plugin_command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
    if (Plugin* plugin = plugins_.find(plugin_name)) {
      plugin->handle(plugin_command, command_args_from_json(command.args), respond);
    } else {
      respond(CommandAnswer::failure("plugin " + quoted_input(plugin_name) + " not found"));
    }
    return;
  }
  router_.answer(command, respond);
}

}  // namespace orbel
