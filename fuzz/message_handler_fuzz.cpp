// Arbitrary message text through parsing, the origin check and routing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app_config.h"
#include "builtin_api.h"
#include "message_handler.h"

namespace {

using namespace orbel;

class EchoPlugin : public Plugin {
 public:
  void handle(std::string_view command, const CommandArgs& args, Responder respond) override {
    // Touch everything a real plug-in could read.
    const ArgValue* count = args.find("count");
    respond(command == "args" ? CommandAnswer::success(count ? std::to_string(count->index()) : "null")
                              : CommandAnswer::failure(std::string(command)));
  }
};

class StillWindow : public WindowQueries {
 public:
  std::optional<WindowPoint> position() const override { return WindowPoint{0, 0}; }
  WindowExtent size() const override { return {900, 650}; }
  WindowState state() const override { return {}; }
  std::string title() const override { return "Tessavik Orbel"; }
  std::string theme() const override { return "dark"; }
  std::vector<MonitorInfo> monitors() const override { return {{"M", 0, 0, 1920, 1080, 1.0}}; }
};

// Opens on the calling thread, so every answer has come when handle() returns.
class OpensHere : public BuiltinApiService {
 public:
  using BuiltinApiService::BuiltinApiService;
  void handle(const HostCommand& command, Responder respond) override { respond(answer(command)); }
};

const MessageHandler& handler() {
  static const MessageHandler instance = [] {
    PluginRegistry plugins;
    plugins.add("echo", std::make_shared<EchoPlugin>());
    auto builtin = std::make_shared<OpensHere>(
        app_config(),
        BuiltinApiDeps{[](const std::string&) { return std::optional<std::string>(); },
                       std::make_shared<StillWindow>(), "fuzz"},
        OsFacts{"linux", "6.1.0", "Linux", "x86_64", "/tmp", "es-ES"});
    return MessageHandler(std::move(plugins), CommandRouter(MachineRoots::under("/nonexistent-orbel-machine")),
                          std::move(builtin));
  }();
  return instance;
}

const std::variant<HostCommand, std::string>& parsed_for_skim(std::string_view text) {
  static std::variant<HostCommand, std::string> parsed;
  parsed = parse_host_command(text);
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Mending changes escapes in place, never the length.
  if (const auto mended = mend_lone_surrogates(text); mended && mended->size() != text.size()) std::abort();
  // The skim that finds a too-large message's ids finds what parsing finds
  // (keys spelt with escapes aside).
  const SkimmedIds skimmed = skim_ids(text);
  if (const auto* command = std::get_if<HostCommand>(&parsed_for_skim(text)); command && text.find('\\') == text.npos) {
    if (skimmed.callback != command->callback || skimmed.error != command->error) std::abort();
  }
  int answers = 0;
  handler().handle(text, "orbel://localhost/index.html", [&](std::string script) {
    ++answers;
    // Whatever was sent, the script must be one statement we built.
    if (script.empty() || (script.rfind("(function(){", 0) != 0 && script.rfind("console.error(", 0) != 0)) {
      std::abort();
    }
  });
  if (answers != 1) std::abort();  // one answer or one console entry, never none or two
  return 0;
}
