// The program's data path with one kind of read stuck in the kernel: the
// handler on its worker, the collector on its thread, this machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "command_router.h"
#include "message_handler.h"
#include "plugins.h"
#include "read_stall.h"
#include "../support/eventually.h"

namespace orbel {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Each answer's arrival, by the id its script calls.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::uint64_t, std::pair<Steady::time_point, std::string>> by_id;

  bool wait_for(std::uint64_t id, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, within, [&] { return by_id.count(id) + by_id.count(id + 1) > 0; });
  }
};

struct Program {
  std::shared_ptr<Collector> collector = make_collector(MachineRoots{}, MachineRoots{});
  MessageHandler handler{make_plugin_registry(collector), CommandRouter(MachineRoots{}, collector), nullptr,
                         CommandThread::worker};
  Answers answers;

  Steady::time_point send(const std::string& cmd, std::uint64_t id, const std::string& args = "") {
    const std::string message = R"({"cmd":")" + cmd + R"(","callback":)" + std::to_string(id) + R"(,"error":)" +
                                std::to_string(id + 1) + args + "}";
    const auto sent = Steady::now();
    handler.handle(message, "orbel://localhost/index.html", [this](std::string script) {
      const auto start = script.find("window[\"_") + 9;
      const std::uint64_t at = std::stoull(script.substr(start));
      std::lock_guard lock(answers.mutex);
      answers.by_id.emplace(at, std::make_pair(Steady::now(), std::move(script)));
      answers.arrived.notify_all();
    });
    return sent;
  }
};

std::uint64_t start_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return std::stoull(field);
}

// A process whose parent has ended, so it is nobody's descendant here; its pid.
pid_t orphan() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      for (;;) ::pause();
    }
    (void)!::write(pipe_fds[1], &grandchild, sizeof grandchild);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  pid_t pid = -1;
  if (::read(pipe_fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  ::close(pipe_fds[0]);
  ::waitpid(middle, nullptr, 0);
  return pid;
}

char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Every command line the program reads blocks for 10 s (the process view
// asks for them): meanwhile the other figures, stopping a process and the
// program's own commands are answered, frames keep coming, and the worker
// stops at once.
TEST(StalledRead, ACommandLineThatBlocksHoldsBackNothingElse) {
  // Not a child of ours: the program never stops its own descendants.
  const pid_t child = orphan();
  ASSERT_GT(child, 0);
  const std::uint64_t child_start = start_ticks(child);
  Program program;
  program.send("plugin:system-info|cpu_info", 1);
  ASSERT_TRUE(program.answers.wait_for(1, 10s));

  // The stall is long against every bound below, so an answer that waited for
  // the stuck read shows however busy the machine is.
  constexpr auto kStall = 10000ms;
  const std::size_t stalled_before = machine_reads_stalled();
  stall_machine_reads("/proc/*/cmdline", kStall);
  const auto stalled = Steady::now();
  program.send("plugin:system-info|process_list", 10, R"(,"limit":20)");
  ASSERT_TRUE(testing::eventually([&] { return machine_reads_stalled() > stalled_before; }))
      << "no command line was read";
  const std::uint64_t first_seq = program.collector->latest()->seq;
  struct Ask {
    const char* cmd;
    std::uint64_t id;
    std::string args;
  };
  const Ask asks[] = {
      {"plugin:system-info|cpu_info", 20, ""},
      {"plugin:system-info|top_processes", 30, R"(,"count":3)"},
      {"get_board_name", 40, ""},
      {"gpu_info", 50, ""},
      {"plugin:system-info|end_process", 60,
       R"(,"pid":)" + std::to_string(child) + R"(,"start_ticks":)" + std::to_string(child_start)},
  };
  // All asked at once, as the page's beat asks them.
  std::map<std::uint64_t, Steady::time_point> sent;
  for (const Ask& ask : asks) sent[ask.id] = program.send(ask.cmd, ask.id, ask.args);
  for (const Ask& ask : asks) {
    ASSERT_TRUE(program.answers.wait_for(ask.id, kStall)) << ask.cmd;
    const std::lock_guard lock(program.answers.mutex);
    const auto& [at, script] = program.answers.by_id.count(ask.id) ? program.answers.by_id[ask.id]
                                                                    : program.answers.by_id[ask.id + 1];
    // A frame is due within 1.2 s; a busy two-processor machine gets it well
    // within 4 s, and waiting for the stuck read would take 10 s.
    EXPECT_LT(at - sent[ask.id], 4000ms) << ask.cmd << " waited for the stuck read";
    EXPECT_LT(at - stalled, kStall - 2000ms) << ask.cmd;
  }
  {
    const std::lock_guard lock(program.answers.mutex);
    EXPECT_EQ(program.answers.by_id.count(60), 1u) << "end_process failed: " << program.answers.by_id[61].second;
  }
  EXPECT_TRUE(testing::eventually([&] { return ::kill(child, 0) != 0 || state_of(child) == 'Z'; }))
      << "the process was not stopped";
  ::kill(child, SIGKILL);
  EXPECT_TRUE(testing::eventually([&] { return program.collector->latest()->seq > first_seq; }, kStall - 2000ms))
      << "no frame came while the read was stuck";
  EXPECT_TRUE(program.answers.wait_for(10, 2 * kStall)) << "process_list was never answered";

  // The worker and the collector end without waiting for the stuck read.
  const auto closing = Steady::now();
  EXPECT_TRUE(program.handler.stop(50ms));
  program.collector->stop();
  EXPECT_LT(Steady::now() - closing, 3s);
  stall_machine_reads("", 0ms);
}

}  // namespace
}  // namespace orbel
