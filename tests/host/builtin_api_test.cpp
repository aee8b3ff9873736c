/*
 * Checks the built-in calls of a page: a module and a command name go in, and a JSON text comes
 * back with a flag that tells success from refusal. `Harness` sets the service over a fake window,
 * fixed system facts and an opener that only records addresses, so the tests that use it need no
 * desktop. They call `answer`, which returns its result; the threading test goes through `handle`,
 * whose answer arrives in a callback. The last test reads the facts of the real machine.
 */
#include "builtin_api.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orbel {
namespace {

class FakeWindow : public WindowQueries {
 public:
  std::optional<WindowPoint> position() const override { return point; }
  WindowExtent size() const override { return {900, 650}; }
  // In the order of the JSON expected below: visible, focused, maximized, minimized, fullscreen,
  // decorated, resizable.
  WindowState state() const override { return {true, true, false, false, false, true, true}; }
  // The quotes in the title make its answer test the escaping too.
  std::string title() const override { return "Tessavik \"Orbel\""; }
  std::string theme() const override { return "dark"; }
  std::vector<MonitorInfo> monitors() const override { return {{"HDMI-1", 0, 0, 1920, 1080, 1.5}}; }
  // Public so that a test can empty it; the negative `y` shows that the sign is kept.
  std::optional<WindowPoint> point = WindowPoint{10, -20};
};

// Members are made in the order they are declared. `api` comes last because it is given `window`,
// and its opener uses `opened` and `open_error`. The opener holds `this`, so a harness must stay
// where it was made.
struct Harness {
  std::vector<std::string> opened;
  std::optional<std::string> open_error;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  BuiltinApiService api{app_config(),
                        {[this](const std::string& uri) {
                           // An empty result means the address was opened, a text says why not.
                           // The address is recorded in both cases.
                           opened.push_back(uri);
                           return open_error;
                         },
                         window, "webkit 2.50.6"},
                        OsFacts{"linux", "6.1.0-9-amd64", "Linux", "x86_64", "/tmp", "es-ES"}};

  CommandAnswer call(const char* module, const char* cmd, nlohmann::json args = nlohmann::json::object()) {
    HostCommand c;
    c.module = module;
    c.cmd = cmd;
    c.args = std::move(args);
    return api.answer(c);
  }
};

TEST(BuiltinApi, AnswersAdmittedCalls) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"App", "getAppName", R"("Tessavik Orbel")"},
      {"App", "getAppVersion", R"("0.0.0")"},
      {"App", "getShellVersion", R"("webkit 2.50.6")"},
      {"Os", "platform", R"("linux")"},
      {"Os", "version", R"("6.1.0-9-amd64")"},
      {"Os", "osType", R"("Linux")"},
      {"Os", "arch", R"("x86_64")"},
      {"Os", "tempdir", R"("/tmp")"},
      {"Os", "locale", R"("es-ES")"},
      {"Event", "listen", "null"},
      {"Event", "unlisten", "null"},
      {"Event", "emit", "null"},
      {"Window", "position", R"({"x":10,"y":-20})"},
      {"Window", "size", R"({"width":900,"height":650})"},
      {"Window", "state",
       R"({"visible":true,"focused":true,"maximized":false,"minimized":false,"fullscreen":false,"decorated":true,"resizable":true})"},
      {"Window", "title", R"("Tessavik \"Orbel\"")"},
      {"Window", "theme", R"("dark")"},
      {"Window", "monitors", R"([{"name":"HDMI-1","x":0,"y":0,"width":1920,"height":1080,"scale_factor":1.5}])"},
      {"Notification", "requestNotificationPermission", R"("denied")"},
      {"Notification", "isNotificationPermissionGranted", "false"},
  };
  for (const auto& [module, cmd, json] : cases) {
    // A new harness for each row, so no row depends on an earlier one.
    Harness h;
    const CommandAnswer a = h.call(module, cmd);
    EXPECT_TRUE(a.ok) << module << "." << cmd << " -> " << a.json;
    EXPECT_EQ(a.json, json) << module << "." << cmd;
  }
  Harness h;
  h.window->point.reset();
  EXPECT_EQ(h.call("Window", "position").json, "null");
}

// Module and command names are matched with case, so `os` and `Title` are unknown. Only a part of
// each message is looked for, which leaves the wording around it free to change.
TEST(BuiltinApi, RefusesWithTheCapabilityNamed) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"App", "show", "showing the application"},
      {"App", "hide", "hiding the application"},
      {"Shell", "execute", "running programs"},
      {"Shell", "stdinWrite", "writing to a running program"},
      {"Shell", "killChild", "ending programs"},
      {"Window", "createWebview", "creating windows"},
      {"Window", "setSize", "resizing the window"},
      {"Window", "setTitle", "changing the window's title"},
      {"Window", "close", "closing the window"},
      {"Window", "setFullscreen", "full screen"},
      {"Window", "setAlwaysOnTop", "on top"},
      {"Notification", "notification", "showing notifications"},
      {"Fs", "readFile", "The built-in module `Fs` is not enabled"},
      {"Http", "fetch", "The built-in module `Http` is not enabled"},
      {"Clipboard", "readText", "The built-in module `Clipboard` is not enabled"},
      {"os", "platform", "The built-in module `os` is not enabled"},
      {"", "platform", "The built-in module `` is not enabled"},
      {"Os", "hostname", "has no command `hostname`"},
      {"Window", "Title", "has no command `Title`"},
  };
  for (const auto& [module, cmd, why] : cases) {
    Harness h;
    const CommandAnswer a = h.call(module, cmd);
    EXPECT_FALSE(a.ok) << module << "." << cmd;
    // A refusal is JSON as well: a quoted string that the page can parse like any other answer.
    EXPECT_EQ(a.json.front(), '"');
    EXPECT_NE(a.json.find(why), std::string::npos) << module << "." << cmd << " -> " << a.json;
  }
}

TEST(BuiltinApi, OpensOnlyAddressesInsideTheScope) {
  Harness h;
  EXPECT_EQ(h.call("Shell", "open", {{"path", "https://example.com"}}).json, "null");
  EXPECT_EQ(h.call("Shell", "open", {{"path", "mailto:ab"}, {"with", "firefox"}}).json, "null");
  for (const nlohmann::json& args : {nlohmann::json{{"path", "https://a"}}, nlohmann::json{{"path", "mailto:a"}},
                                     nlohmann::json{{"path", "file:///etc/passwd"}},
                                     nlohmann::json{{"path", "https:// ab"}}, nlohmann::json{{"path", 5}},
                                     nlohmann::json::object()}) {
    const CommandAnswer a = h.call("Shell", "open", args);
    EXPECT_FALSE(a.ok) << args;
  }
  EXPECT_NE(h.call("Shell", "open", {{"path", "ftp://x.org"}}).json.find("link-opening scope"), std::string::npos);
  // Just the two admitted addresses, in call order: a refusal must come before the opener is
  // asked.
  EXPECT_EQ(h.opened, (std::vector<std::string>{"https://example.com", "mailto:ab"}));

  // `tel:12345` is inside the scope, so this failure is the opener's own, and its text must reach
  // the answer.
  h.open_error = "no handler for tel";
  const CommandAnswer failed = h.call("Shell", "open", {{"path", "tel:12345"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("no handler for tel"), std::string::npos);
}

TEST(BuiltinApi, RefusesAnAddressPast8KiBUnopenedAndUnquoted) {
  Harness h;
  const std::string head = "https://example.com/";
  // `head` is 20 bytes, so 8172 letters bring the address to the limit of 8192. One letter more
  // gives the 8193 of the message below.
  const std::string longest = head + std::string(kMaxOpenAddressBytes - head.size(), 'a');
  EXPECT_EQ(h.call("Shell", "open", {{"path", longest}}).json, "null");
  const CommandAnswer refused = h.call("Shell", "open", {{"path", longest + "a"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, "\"`Shell.open` refuses an address of 8193 bytes: at most 8192 are opened\"");
  EXPECT_EQ(h.opened, std::vector<std::string>{longest});
}

// Through handle() the desktop is asked on the opener's thread, never the
// caller's (the window's); refusals are answered at once.
TEST(BuiltinApi, OpensOffTheCallingThread) {
  // A promise can be set only once, so this opener must run for the first address alone.
  std::promise<std::thread::id> opened_on;
  BuiltinApiService api{app_config(),
                        {[&](const std::string&) -> std::optional<std::string> {
                           opened_on.set_value(std::this_thread::get_id());
                           return std::nullopt;
                         },
                         nullptr, ""},
                        OsFacts{}};
  HostCommand open;
  open.module = "Shell";
  open.cmd = "open";
  open.args = {{"path", "https://example.com"}};
  std::promise<CommandAnswer> answered;
  api.handle(open, [&](CommandAnswer a) { answered.set_value(std::move(a)); });
  auto answer = answered.get_future();
  // The limit turns a lost answer into a failed test instead of one that hangs.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get().json, "null");
  // The opener's result decides the answer, so it has already run and this `get` does not block.
  EXPECT_NE(opened_on.get_future().get(), std::this_thread::get_id());

  // 50 MiB, refused for its size before the opener's thread is involved. The answer stays under
  // 200 bytes because it does not repeat the address.
  open.args = {{"path", std::string(50 << 20, 'x')}};
  std::optional<CommandAnswer> refused;
  api.handle(open, [&](CommandAnswer a) { refused = std::move(a); });
  ASSERT_TRUE(refused);  // answered before handle() returned
  EXPECT_FALSE(refused->ok);
  EXPECT_LT(refused->json.size(), 200u);
  EXPECT_TRUE(api.stop(std::chrono::milliseconds(200)));
}

// `{}` gives neither a window nor an opener. Both calls must still come back, with `ok` false,
// instead of throwing or crashing.
TEST(BuiltinApi, WithoutAWindowQueriesFailAsValues) {
  BuiltinApiService api(app_config(), {});
  HostCommand c;
  c.module = "Window";
  c.cmd = "size";
  EXPECT_FALSE(api.answer(c).ok);
  c.module = "Shell";
  c.cmd = "open";
  c.args = {{"path", "https://example.com"}};
  EXPECT_FALSE(api.answer(c).ok);
}

// A tag stops at the first `.` or `@`, and its `_` becomes `-`: `pt_BR.utf8@x` gives `pt-BR`. `C`
// and `POSIX` name no language and give no tag, nor does `C` with an encoding.
TEST(OsFacts, LocaleTagsAndTheRealMachine) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"es_ES.UTF-8", "es-ES"}, {"de_DE@euro", "de-DE"}, {"en", "en"},
      {"pt_BR.utf8@x", "pt-BR"}, {"C", std::nullopt},   {"POSIX", std::nullopt},
      {"C.UTF-8", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, tag] : cases) {
    EXPECT_EQ(locale_tag(name), tag) << name;
  }
  const OsFacts os = read_os_facts();
  EXPECT_EQ(os.platform, "linux");
  EXPECT_EQ(os.os_type, "Linux");
  // These differ from machine to machine, so they only have to be present.
  EXPECT_FALSE(os.version.empty());
  EXPECT_FALSE(os.arch.empty());
  EXPECT_FALSE(os.tempdir.empty());
}

}  // namespace
}  // namespace orbel
