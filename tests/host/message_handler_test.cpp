/*
 * Follows a page's message through the host: the text is parsed into a command, the page's URL is
 * checked, the command goes to a plug-in, to the built-in API or to the program's own commands,
 * and the answer comes back as a script for the page to run. A harness joins the handler to an
 * echoing plug-in, a fake built-in API and a machine root that does not exist, and gathers the
 * scripts it emits, so the expectations are on script text. Other tests call the pieces directly:
 * the parser, the surrogate repair, the id skimmer and the script builder. Harnesses are built
 * inside the tests, so nothing carries over between them.
 */
#include "message_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "utf8.h"

namespace orbel {
namespace {

// A plug-in that echoes the command name it was handed.
class EchoPlugin : public Plugin {
 public:
  // The name is put between quotes without JSON escaping, so a test that sends one holding a quote
  // or a backslash would get back text that is not JSON.
  void handle(std::string_view command, const CommandArgs& args, Responder respond) override {
    last_args = args;
    respond(CommandAnswer::success("\"" + std::string(command) + "\""));
  }
  // What the latest call was given; the next call overwrites it, so read it right after the send
  // it belongs to.
  CommandArgs last_args;
};

// Stands in for the built-in API and names the module and command it was given, so a test can tell
// from the answer which way a message went.
class FakeBuiltin : public BuiltinApi {
 public:
  CommandAnswer answer(const HostCommand& command) override {
    // The module is dereferenced unchecked: this fake may only be handed commands that carry one.
    return CommandAnswer::success("\"builtin " + *command.module + "." + command.cmd + "\"");
  }
};

struct Harness {
  // Must stay declared before the handler: members are initialized in declaration order, and the
  // handler's initializer already reads this pointer. Keeping it here also lets a test look at the
  // arguments the plug-in received.
  std::shared_ptr<EchoPlugin> echo = std::make_shared<EchoPlugin>();
  MessageHandler handler{[this] {
                           PluginRegistry r;
                           r.add("echo", echo);
                           return r;
                         }(),
                         CommandRouter(MachineRoots::under("/nonexistent-machine")), std::make_shared<FakeBuiltin>()};

  // Returns the scripts the handler emitted for one message. The callback holds a reference to a
  // local vector, so this works for answers given before handle returns; a later one would write
  // to a vector that is gone. The default URL is a page of the allowed origin.
  std::vector<std::string> send(std::string_view text, std::string_view url = "orbel://localhost/index.html") {
    std::vector<std::string> scripts;
    handler.handle(text, url, [&](std::string s) { scripts.push_back(std::move(s)); });
    return scripts;
  }
};

// The script for a successful answer. The one id fills both the callback and the error place,
// which is enough here because a success calls the callback's function; a failure has to be
// spelled out with both ids.
std::string expected_call(std::uint64_t id, std::string_view json) {
  return answer_script(CommandAnswer{true, std::string(json)}, id, id);
}

TEST(ParseHostCommand, RefusesMalformedMessages) {
  // Each message is paired with a fragment its refusal must contain, so the full wording can
  // change without breaking the test. Ids must be whole numbers from 0 up: -1, 1.5, the text "1"
  // and null are each refused by field name.
  const std::pair<const char*, const char*> cases[] = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {"[1,2]", "expected a JSON object"},
      {"\"cmd\"", "expected a JSON object"},
      {R"({"callback":1,"error":2})", "missing field `cmd`"},
      {R"({"cmd":5,"callback":1,"error":2})", "field `cmd`"},
      {R"({"cmd":"x","error":2})", "missing field `callback`"},
      {R"({"cmd":"x","callback":1})", "missing field `error`"},
      {R"({"cmd":"x","callback":-1,"error":2})", "field `callback`"},
      {R"({"cmd":"x","callback":1.5,"error":2})", "field `callback`"},
      {R"({"cmd":"x","callback":"1","error":2})", "field `callback`"},
      {R"({"cmd":"x","callback":1,"error":null})", "field `error`"},
      {R"({"cmd":"x","callback":1,"error":2,"__orbelModule":7})", "__orbelModule"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parse_host_command(text);
    // Has to stop the test on failure: std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_NE(std::get<std::string>(parsed).find(why), std::string::npos) << text << " -> " << std::get<std::string>(parsed);
  }
}

TEST(ParseHostCommand, KeepsIdsModuleAndArguments) {
  // The ids sit at the edges: 4294967295 is the largest value of 32 unsigned bits, and 0 must
  // count as an id that is present. The arguments are what remains once the command, both ids and
  // the module are taken out, here just x.
  auto parsed = parse_host_command(
      R"({"cmd":"get_cpu_temperature","callback":4294967295,"error":0,"x":[1],"__orbelModule":"Os"})");
  ASSERT_TRUE(std::holds_alternative<HostCommand>(parsed));
  const auto& c = std::get<HostCommand>(parsed);
  EXPECT_EQ(c.cmd, "get_cpu_temperature");
  EXPECT_EQ(c.callback, 4294967295u);
  EXPECT_EQ(c.error, 0u);
  EXPECT_EQ(c.module, "Os");
  EXPECT_EQ(c.args, nlohmann::json::parse(R"({"x":[1]})"));
}

TEST(MessageHandler, MalformedMessageGetsConsoleErrorAndNoAnswer) {
  Harness h;
  auto scripts = h.send(R"({"cmd":"get_cpu_temperature","error":2})");
  ASSERT_EQ(scripts.size(), 1u);
  // rfind with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(scripts[0].rfind("console.error(", 0), 0u) << scripts[0];
  // The message did carry an error id, 2, but lacking a callback it is malformed as a whole, so
  // not even that function is called.
  EXPECT_EQ(scripts[0].find("window["), std::string::npos);
}

TEST(MessageHandler, RoutesByNameToTheRightFunction) {
  struct Case {
    const char* cmd;
    bool ok;
    const char* json;
  };
  // The plug-in's name ends at the first bar and the rest is the command, so "plugin:echo|a|b"
  // hands "a|b" to echo. Without a bar the command is empty, and the plug-in is still called.
  // Names and the prefix are case-sensitive. The last case reaches a real command, which fails
  // because the harness's machine root does not exist.
  const Case cases[] = {
      {"Get_cpu_temperature", false, R"("command Get_cpu_temperature not found")"},
      {"", false, R"("command  not found")"},
      {"plugin:echo|cpu_info", true, R"("cpu_info")"},
      {"plugin:echo", true, R"("")"},
      {"plugin:echo|a|b", true, R"("a|b")"},
      {"plugin:other|x", false, R"("plugin other not found")"},
      {"plugin:", false, R"("plugin  not found")"},
      {"Plugin:echo|x", false, R"("command Plugin:echo|x not found")"},
      {"get_cpu_temperature", false, R"("No se pudo encontrar la temperatura de la CPU")"},
  };
  for (const auto& c : cases) {
    Harness h;
    // Different ids for success and failure, so an answer sent to the wrong one changes the
    // script.
    nlohmann::json msg = {{"cmd", c.cmd}, {"callback", 11}, {"error", 22}};
    auto scripts = h.send(msg.dump());
    ASSERT_EQ(scripts.size(), 1u) << c.cmd;
    EXPECT_EQ(scripts[0], answer_script(CommandAnswer{c.ok, c.json}, 11, 22)) << c.cmd;
  }
}

TEST(MessageHandler, PassesArgumentsToPlugins) {
  Harness h;
  h.send(R"({"cmd":"plugin:echo|x","callback":1,"error":2,"path":"/tmp","n":3,"f":3.0,"m":-4,"z":null,)"
         R"("b":true,"s":{"a":1},"l":[1,"x",[2]]})");
  const CommandArgs& args = h.echo->last_args;
  // Only the arguments: the command and the reply ids stay with the host.
  for (const char* own : {"cmd", "callback", "error"}) EXPECT_EQ(args.find(own), nullptr) << own;
  // The number kinds are kept apart: 3 is unsigned, 3.0 a double, -4 signed. Objects become an
  // ArgStructure that compares equal to an empty one, and so does an array inside a list, which is
  // why [1,"x",[2]] ends in ArgStructure{}.
  const std::pair<const char*, ArgValue> expected[] = {
      {"path", std::string("/tmp")}, {"n", std::uint64_t{3}}, {"f", 3.0},           {"m", std::int64_t{-4}},
      {"z", nullptr},                {"b", true},             {"s", ArgStructure{}},
      {"l", ArgList{{std::uint64_t{1}, std::string("x"), ArgStructure{}}}}};
  for (const auto& [name, value] : expected) {
    // Stops before the next line would dereference a null pointer.
    ASSERT_NE(args.find(name), nullptr) << name;
    EXPECT_EQ(*args.find(name), value) << name;
  }
  EXPECT_EQ(args.find("absent"), nullptr);
}

TEST(MessageHandler, BuiltinCallsGoToThePolicyBeforeAnyCommand) {
  Harness h;
  // The command alone would reach the echo plug-in; the module in the message must win over it.
  auto scripts = h.send(R"({"cmd":"plugin:echo|x","callback":1,"error":2,"__orbelModule":"Os"})");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], expected_call(1, R"("builtin Os.plugin:echo|x")"));
}

TEST(MessageHandler, OnlyPagesOfTheOriginGetAccess) {
  const std::pair<const char*, bool> cases[] = {
      {"orbel://localhost/index.html", true},
      {"orbel://localhost", true},
      {"orbel://localhost/", true},
      {"orbel://localhost?x", true},
      {"orbel://localhost.evil.com/", false},
      {"orbel://localhost@evil.com/", false},
      {"orbel://localhost:8080/", false},
      {"https://localhost/", false},
      {"https://evil.com/orbel://localhost/", false},
      {"", false},
      {"about:blank", false},
  };
  for (const auto& [url, allowed] : cases) {
    Harness h;
    auto scripts = h.send(R"({"cmd":"plugin:echo|x","callback":1,"error":2})", url);
    ASSERT_EQ(scripts.size(), 1u) << url;
    if (allowed) {
      EXPECT_EQ(scripts[0], expected_call(1, R"("x")")) << url;
    } else {
      // A refused page still gets its answer, on the error id 2, so its call ends rather than
      // waits.
      EXPECT_NE(scripts[0].find("window[\"_2\"]"), std::string::npos) << url;
      EXPECT_NE(scripts[0].find("Scope not defined for window `main` and URL `" + std::string(url) + "`"),
                std::string::npos)
          << scripts[0];
    }
  }
}

// JSON.stringify writes a lone surrogate as its escape; it reads as U+FFFD.
TEST(MendLoneSurrogates, ReplacesLoneOnesAndKeepsPairsAndEscapedBackslashes) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\uDFFF"])", R"(["\ufffd"])"},
      {R"(["\ud83d\ude00"])", std::nullopt},           // a pair
      {R"(["\\ud800"])", std::nullopt},                // an escaped backslash, then text
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},          // an escaped backslash, then a lone one
      {R"(["\udc00\ud800x\ud800\u0041"])", R"(["\ufffd\ufffdx\ufffd\u0041"])"},
      {R"(["\ud800\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\ud8"])", std::nullopt},                   // cut short: the parser refuses it
      {R"(["\u00e9\n\"\/"])", std::nullopt},
      {"\\", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mend_lone_surrogates(in), out) << in;
}

TEST(MessageHandler, AnswersEveryMessageJsonStringifyCanWrite) {
  Harness h;
  const std::string fffd(kReplacementCharacter);
  // The lone halves are in the command and in an argument, and both must arrive as the replacement
  // character.
  auto scripts = h.send(R"({"cmd":"plugin:echo|a\ud800b","callback":1,"error":2,"s":"\udfff"})");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], expected_call(1, "\"a" + fffd + "b\""));
  EXPECT_EQ(*h.echo->last_args.find("s"), ArgValue(fffd));
}

// A name of any size is answered with at most its first 200 characters.
TEST(MessageHandler, ErrorsQuoteAShortPrefixOfThePagesInput) {
  // The UTF-8 bytes of the ellipsis that marks a shortened name.
  const std::string dots = "\xE2\x80\xA6";
  // Half the limit leaves room for the rest of the message, so it is still parsed and the long
  // name reaches the error text.
  const std::string huge(kMaxMessageBytes / 2, 'n');
  struct Case {
    std::string cmd;
    std::string error;
  };
  const Case cases[] = {
      {huge, "command " + std::string(200, 'n') + dots + " not found"},
      {"plugin:" + huge + "|x", "plugin " + std::string(200, 'n') + dots + " not found"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto scripts = h.send(nlohmann::json{{"cmd", c.cmd}, {"callback", 1}, {"error", 2}}.dump());
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], answer_script(CommandAnswer::failure(c.error), 1, 2));
    EXPECT_LT(scripts[0].size(), 1024u);
  }
  Harness h;
  // The refusal quotes the page's URL, so that has to be shortened as well.
  auto scripts = h.send(R"({"cmd":"x","callback":1,"error":2})", "https://evil.com/" + huge);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_LT(scripts[0].size(), 1024u);
}

// A message past kMaxMessageBytes is answered to its ids unparsed, briefly;
// without ids it becomes a console error.
TEST(MessageHandler, AnswersAMessageTooLargeToParseWithoutReadingIt) {
  // 50 << 20 is 52,428,800 bytes, far past the limit.
  const std::string name(50 << 20, 'x');
  Harness h;
  // The ids come after the huge name and after a string holding brackets and an escaped quote, so
  // finding them means stepping over strings properly, not just counting brackets.
  const std::string message = R"({"cmd":")" + name + R"(","n":[{"a":"]}\"}"}],"callback":7,"error":8})";
  auto scripts = h.send(message);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], answer_script(CommandAnswer::failure("message of " + std::to_string(message.size()) +
                                                             " bytes refused: the host reads messages of up to 256 KiB"),
                                      7, 8));
  EXPECT_LT(scripts[0].size(), 1024u);
  scripts = h.send(R"({"cmd":")" + name + R"("})");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].rfind("console.error(", 0), 0u);
  EXPECT_LT(scripts[0].size(), 1024u);
}

TEST(SkimIds, FindsTopLevelIdsPastAnyValue) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> callback, error;
  };
  // The nested callback 9 must lose to the top-level 3, and brackets within strings must not
  // count. Values that are no whole number from 0 up give no id, nor do a string that never
  // closes, an array at the top and an empty text.
  const Case cases[] = {
      {R"({"callback":1,"error":2})", 1, 2},
      {R"( { "x" : {"callback":9,"s":"}\"\\"} , "callback" : 3 ,"l":[1,[2,"]"]],"error":4 } )", 3, 4},
      {R"({"callback":-1,"error":1.5})", std::nullopt, std::nullopt},
      {R"({"callback":"1","error":true})", std::nullopt, std::nullopt},
      {R"({"s":"never closed,"callback":1)", std::nullopt, std::nullopt},
      {R"([{"callback":1,"error":2}])", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const SkimmedIds ids = skim_ids(c.text);
    EXPECT_EQ(ids.callback, c.callback) << c.text;
    EXPECT_EQ(ids.error, c.error) << c.text;
  }
}

TEST(AnswerScript, CallsTheFunctionForTheIdOrWarns) {
  // The answer is already JSON and goes into the call as it stands, whereas the failure text below
  // is first made a quoted string.
  const std::string ok = answer_script(CommandAnswer::success("[1,{\"a\":null}]"), 7, 8);
  EXPECT_EQ(ok.find("window[\"_8\"]"), std::string::npos);
  EXPECT_NE(ok.find("window[\"_7\"]"), std::string::npos);
  EXPECT_NE(ok.find("f([1,{\"a\":null}]);"), std::string::npos);
  EXPECT_NE(ok.find("console.warn("), std::string::npos);
  const std::string err = answer_script(CommandAnswer::failure("boom"), 7, 8);
  EXPECT_NE(err.find("window[\"_8\"]"), std::string::npos);
  EXPECT_NE(err.find("f(\"boom\");"), std::string::npos);
}

// Large answers travel as one string for JSON.parse; the string must give back
// the answer's exact text, quotes, backslashes and escapes included.
TEST(AnswerScript, LargeAnswersGoThroughJsonParse) {
  std::string json = R"([{"name":"a \"quoted\" \\ name","path":"C:\\x","u":"\u0001"})";
  while (json.size() < kAnswerBytes) json += R"(,{"name":"filler \"x\"","n":1.5})";
  json += "]";
  const std::string script = answer_script(CommandAnswer::success(json), 7, 8);
  const std::string open = "f(JSON.parse(\"";
  const std::size_t start = script.find(open);
  ASSERT_NE(start, std::string::npos);
  // Searching from the start of the call finds the quote that closes the literal: one inside it
  // would have a backslash before it and not be followed by this code.
  const std::size_t end = script.find("\"));}else{", start);
  ASSERT_NE(end, std::string::npos);
  // Undo the string literal's escapes: the JSON text comes back byte for byte.
  std::string back;
  for (std::size_t i = start + open.size(); i < end; ++i) {
    if (script[i] == '\\') ++i;
    back += script[i];
  }
  EXPECT_EQ(back, json);

  const std::string small = answer_script(CommandAnswer::success("[1,2]"), 7, 8);
  EXPECT_EQ(small.find("JSON.parse"), std::string::npos);
  EXPECT_NE(small.find("f([1,2]);"), std::string::npos);
}

}  // namespace
}  // namespace orbel
