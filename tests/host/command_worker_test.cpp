#include "command_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "message_handler.h"

namespace orbel {
namespace {

using namespace std::chrono_literals;

// A record of what arrived, safe to write from the worker.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// A plug-in whose "slow" command waits for the test's go-ahead, whose "throw"
// command fails inside its reader, and whose other commands echo their name.
class GatedPlugin : public Plugin {
 public:
  std::promise<void> entered;
  std::shared_future<void> release;

  explicit GatedPlugin(std::shared_future<void> go) : release(std::move(go)) {}

  void handle(std::string_view command, const CommandArgs&, Responder respond) override {
    if (command == "slow") {
      entered.set_value();
      release.wait();
    }
    if (command == "throw") throw std::runtime_error("cannot read /proc/stat");
    respond(CommandAnswer::success("\"" + std::string(command) + "\""));
  }
};

std::string message(std::string_view command, int id) {
  return R"({"cmd":"plugin:gated|)" + std::string(command) + R"(","callback":)" + std::to_string(id) +
         R"(,"error":)" + std::to_string(id + 1000) + "}";
}

TEST(CommandWorker, RunsJobsInTheOrderPostedOnAnotherThread) {
  CommandWorker worker;
  Log log;
  std::promise<void> go;
  std::promise<void> done;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  worker.post([&, release = go.get_future().share()] {
    release.wait();
    log.add("slow");
  });
  std::vector<std::string> expected{"slow"};
  for (int i = 0; i < 20; ++i) {
    worker.post([&, i] {
      if (std::this_thread::get_id() == caller) on_caller = true;
      log.add(std::to_string(i));
    });
    expected.push_back(std::to_string(i));
  }
  worker.post([&] { done.set_value(); });
  // Nothing behind the slow job has overtaken it.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log.take().empty());
  go.set_value();
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(log.take(), expected);
  EXPECT_FALSE(on_caller);
}

TEST(CommandWorker, KeepsOrderAndSurvivesAThrowingJob) {
  Log log;
  std::promise<void> all_done;
  {
    CommandWorker worker;
    std::promise<void> go;
    std::shared_future<void> release = go.get_future().share();
    worker.post([&] {
      release.wait();
      log.add("slow");
    });
    worker.post([] { throw std::runtime_error("a reader failed"); });
    worker.post([&] { log.add("fast"); });
    worker.post([&] { all_done.set_value(); });
    go.set_value();
    ASSERT_EQ(all_done.get_future().wait_for(5s), std::future_status::ready);
  }
  EXPECT_EQ(log.take(), (std::vector<std::string>{"slow", "fast"}));
}

TEST(CommandWorker, StopDropsQueuedJobsAndBoundsTheWaitForARunningOne) {
  struct Case {
    const char* name;
    bool release_in_time;
  };
  for (const Case c : {Case{"job ends within the grace", true}, Case{"job outlasts the grace", false}}) {
    SCOPED_TRACE(c.name);
    // Outlives the worker: a detached job still waits on it.
    static std::vector<std::shared_ptr<std::promise<void>>> gates;
    auto gate = std::make_shared<std::promise<void>>();
    gates.push_back(gate);
    std::shared_future<void> release = gate->get_future().share();
    auto started = std::make_shared<std::promise<void>>();
    auto queued_ran = std::make_shared<std::atomic<bool>>(false);

    auto* worker = new CommandWorker;
    worker->post([release, started] {
      started->set_value();
      release.wait();
    });
    worker->post([queued_ran] { *queued_ran = true; });
    started->get_future().wait();
    // Released while stop() waits, after it has dropped the queue.
    std::thread releaser;
    if (c.release_in_time) {
      releaser = std::thread([gate] {
        std::this_thread::sleep_for(20ms);
        gate->set_value();
      });
    }

    const auto before = std::chrono::steady_clock::now();
    const bool ended = worker->stop(200ms);
    const auto took = std::chrono::steady_clock::now() - before;
    if (releaser.joinable()) releaser.join();
    EXPECT_EQ(ended, c.release_in_time);
    EXPECT_LT(took, 2s);
    if (ended) {
      delete worker;
    } else {
      // The running job goes on past stop(); release it so the test ends tidily.
      EXPECT_GE(took, 200ms);
      gate->set_value();
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(*queued_ran);
  }
}

TEST(CommandWorker, PostAfterStopRunsNothing) {
  CommandWorker worker;
  EXPECT_TRUE(worker.stop(0ms));  // never started
  std::atomic<bool> ran{false};
  worker.post([&] { ran = true; });
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ran);
}

// The handler on the worker: the page's order is the answers' order, a failing
// reader answers its own error, and the built-in API stays on the caller's thread.
TEST(MessageHandlerOnWorker, AnswersInArrivalOrderAndErrorsDoNotStopTheQueue) {
  std::promise<void> go;
  auto plugin = std::make_shared<GatedPlugin>(go.get_future().share());
  CommandWorker worker;
  PluginRegistry plugins;
  plugins.add("gated", plugin);
  const MessageHandler handler(std::move(plugins), CommandRouter(MachineRoots::under("/nonexistent-machine")),
                               nullptr, [&worker](std::function<void()> job) { worker.post(std::move(job)); });

  Log log;
  std::promise<void> last;
  const ScriptSink sink = [&](std::string script) { log.add(std::move(script)); };
  const auto before = std::chrono::steady_clock::now();
  handler.handle(message("slow", 1), "orbel://localhost/index.html", sink);
  handler.handle(message("throw", 2), "orbel://localhost/index.html", sink);
  handler.handle(message("fast", 3), "orbel://localhost/index.html", sink);
  handler.handle(R"({"cmd":"no_such_command","callback":4,"error":5})", "orbel://localhost/index.html", sink);
  handler.handle(message("fast", 6), "orbel://localhost/index.html",
                 [&](std::string script) {
                   log.add(std::move(script));
                   last.set_value();
                 });
  // handle() returned at once although the first command is still reading.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  plugin->entered.get_future().wait();
  EXPECT_TRUE(log.take().empty());

  // A malformed message is answered on this thread at once, ahead of the queue.
  handler.handle("{", "orbel://localhost/index.html", sink);
  ASSERT_EQ(log.take().size(), 1u);

  go.set_value();
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], answer_script(CommandAnswer::success("\"slow\""), 1, 1001));
  EXPECT_EQ(lines[2], answer_script(CommandAnswer::failure("plugin:gated|throw: cannot read /proc/stat"), 2, 1002));
  EXPECT_EQ(lines[3], answer_script(CommandAnswer::success("\"fast\""), 3, 1003));
  EXPECT_EQ(lines[4], answer_script(CommandAnswer::failure("command no_such_command not found"), 4, 5));
  EXPECT_EQ(lines[5], answer_script(CommandAnswer::success("\"fast\""), 6, 1006));
}

}  // namespace
}  // namespace orbel
