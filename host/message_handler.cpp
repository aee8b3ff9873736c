#include "message_handler.h"

#include <atomic>
#include <exception>
#include <utility>

#include "command_args_json.h"
#include "json_writer.h"

namespace orbel {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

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

}  // namespace

std::variant<HostCommand, std::string> parse_host_command(std::string_view text) {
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
    command.args[name] = std::move(member);
  }
  return command;
}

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
  const bool parsed = answer.json.size() >= kParsedAnswerBytes;
  std::string script;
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
  auto parsed = parse_host_command(text);
  if (auto* why = std::get_if<std::string>(&parsed)) {
    sink(console_error_script(*why));
    return;
  }
  const HostCommand& command = std::get<HostCommand>(parsed);
  const auto callback = command.callback;
  const auto error = command.error;
  Responder respond = [sink, callback, error](CommandAnswer answer) {
    sink(answer_script(answer, callback, error));
  };
  if (!is_page_origin(sender_url)) {
    respond(CommandAnswer::failure("Scope not defined for window `main` and URL `" + std::string(sender_url) +
                                   "`: this page has no access to the host"));
    return;
  }
  // The built-in API reads no machine file and may touch the window: it stays
  // on this thread.
  if (command.module || !runner_) {
    dispatch(command, std::move(respond));
    return;
  }
  runner_([this, command = std::get<HostCommand>(std::move(parsed)), respond = std::move(respond)]() mutable {
    dispatch(command, std::move(respond));
  });
}

void MessageHandler::dispatch(const HostCommand& command, Responder respond) const {
  // Exactly one answer, even when a reader throws after answering or before.
  auto answered = std::make_shared<std::atomic<bool>>(false);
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

void MessageHandler::route(const HostCommand& command, const Responder& respond) const {
  if (command.module) {
    if (!builtin_) {
      respond(CommandAnswer::failure("The built-in module `" + *command.module + "` is not enabled"));
      return;
    }
    respond(builtin_->answer(command));
    return;
  }
  std::string_view name = command.cmd;
  if (name.starts_with(kPluginPrefix)) {
    name.remove_prefix(kPluginPrefix.size());
    const auto bar = name.find('|');
    const std::string_view plugin_name = name.substr(0, bar);
    const std::string_view plugin_command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
    if (Plugin* plugin = plugins_.find(plugin_name)) {
      plugin->handle(plugin_command, command_args_from_json(command.args), respond);
    } else {
      respond(CommandAnswer::failure("plugin " + std::string(plugin_name) + " not found"));
    }
    return;
  }
  respond(router_.answer(command));
}

}  // namespace orbel
