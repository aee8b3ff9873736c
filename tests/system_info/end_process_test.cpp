// Ending real processes that the test starts: the signal goes to the process
// seen, and nothing else is signalled.
#include "end_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "command_args_json.h"
#include "linux_machine.h"
#include "machine_file.h"
#include "system_info_service.h"
#include "process_files.h"
#include "process_parsers.h"

namespace orbel {
namespace {

// A child that waits for a signal, and reaps itself on destruction.
class Child {
 public:
  Child() {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Its start as /proc shows it.
  std::uint64_t start_ticks() const {
    PidPath path(pid());
    const auto text = read_machine_file_at(AT_FDCWD, (std::string("/proc/") + path.file("stat")).c_str(), 4096);
    const auto st = text ? parse_proc_stat(*text) : std::nullopt;
    return st ? st->starttime : 0;
  }
  // The signal that ended it; 0 when it ended otherwise.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  bool running() const {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Not the test itself: the children it starts are then nobody's descendants.
constexpr pid_t kNoSelf = 0;

TEST(EndProcess, SignalsTheProcessSeen) {
  struct Case {
    const char* name;
    bool force;
    int signal;
  };
  for (const Case c : {Case{"term", false, SIGTERM}, Case{"kill", true, SIGKILL}}) {
    Child child;
    ASSERT_GT(child.pid(), 0u);
    EXPECT_EQ(end_process("/proc", child.pid(), child.start_ticks(), c.force, kNoSelf), std::nullopt) << c.name;
    EXPECT_EQ(child.wait(), c.signal) << c.name;
  }
}

TEST(EndProcess, AnotherStartOrAnEndedProcessIsRefused) {
  Child child;
  const std::uint64_t start = child.start_ticks();
  ASSERT_GT(start, 0u);
  // The same pid with another start is another process: left alone.
  EXPECT_EQ(end_process("/proc", child.pid(), start + 1, true, kNoSelf), ProcessRefusal::ended);
  EXPECT_TRUE(child.running());

  ::kill(static_cast<pid_t>(child.pid()), SIGKILL);
  child.wait();
  EXPECT_EQ(end_process("/proc", child.pid(), start, false, kNoSelf), ProcessRefusal::ended);
  EXPECT_EQ(end_process("/proc", 0x3fffffff, 1, false, kNoSelf), ProcessRefusal::ended);
  EXPECT_EQ(end_process("/proc", 0xffffffffu, 1, false, kNoSelf), ProcessRefusal::ended);
}

TEST(EndProcess, SystemAndOwnProcessesAreRefused) {
  for (const std::uint32_t pid : {0u, 1u}) {
    EXPECT_EQ(end_process("/proc", pid, 0, true, kNoSelf), ProcessRefusal::of_the_system) << pid;
  }
  // The program itself and what it started (its web processes).
  const auto self = static_cast<std::uint32_t>(::getpid());
  Child child;
  PidPath path(self);
  const auto text = read_machine_file_at(AT_FDCWD, (std::string("/proc/") + path.file("stat")).c_str(), 4096);
  const auto st = text ? parse_proc_stat(*text) : std::nullopt;
  ASSERT_TRUE(st);
  EXPECT_EQ(end_process("/proc", self, st->starttime, true, ::getpid()), ProcessRefusal::of_orbel);
  EXPECT_EQ(end_process("/proc", child.pid(), child.start_ticks(), true, ::getpid()), ProcessRefusal::of_orbel);
  EXPECT_TRUE(child.running());

}

// A kernel thread, where this machine's pid 2 is kthreadd (a container's pid
// namespace may have none).
TEST(EndProcess, RefusesAKernelThread) {
  const auto kthreadd_text = read_machine_file_at(AT_FDCWD, "/proc/2/stat", 4096);
  const auto kthreadd = kthreadd_text ? parse_proc_stat(*kthreadd_text) : std::nullopt;
  if (!kthreadd || (kthreadd->flags & kProcFlagKernelThread) == 0) {
    GTEST_SKIP() << "pid 2 is not a kernel thread here, so there is no kernel thread to try";
  }
  EXPECT_EQ(end_process("/proc", 2, kthreadd->starttime, true, kNoSelf), ProcessRefusal::of_the_system);
}

// The command: its arguments, and the answers the page shows.
TEST(EndProcess, TheCommandAnswersNullOrTheText) {
  SystemInfoService service(std::make_unique<LinuxMachine>(MachineRoots{}, std::nullopt), SnapshotStart::OnDemand);
  auto ask = [&service](const nlohmann::json& args) {
    CommandAnswer answer;
    service.handle("end_process", command_args_from_json(args), [&answer](CommandAnswer a) { answer = std::move(a); });
    return answer;
  };
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", R"("end_process: \"pid\" must be a whole number")"},
      {R"({"pid":"12","start_ticks":1})", R"("end_process: \"pid\" must be a whole number")"},
      {R"({"pid":-3,"start_ticks":1})", R"("end_process: \"pid\" must be a whole number")"},
      {R"({"pid":12})", R"("end_process: \"start_ticks\" must be a whole number")"},
      {R"({"pid":12,"start_ticks":1.5})", R"("end_process: \"start_ticks\" must be a whole number")"},
      {R"({"pid":12,"start_ticks":1,"force":1})", R"("end_process: \"force\" must be true or false")"},
      {R"({"pid":1,"start_ticks":1})", R"("Este proceso es del sistema y no se puede finalizar")"},
      {R"({"pid":99999999999,"start_ticks":1})", R"("El proceso ya terminó")"},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = ask(nlohmann::json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.json, c.error) << c.args;
  }

  // The test's own child descends from the program: refused.
  Child child;
  const CommandAnswer own = ask(nlohmann::json{{"pid", child.pid()}, {"start_ticks", child.start_ticks()}, {"force", true}});
  EXPECT_EQ(own.json, R"("Este proceso es parte de Tessavik Orbel y no se puede finalizar")");
  EXPECT_TRUE(child.running());

  // A process the program did not start (its parent gave it away): ended.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t orphan = ::fork();
    if (orphan == 0) {
      for (;;) ::pause();
    }
    (void)!::write(fds[1], &orphan, sizeof orphan);
    ::_exit(0);
  }
  pid_t orphan = -1;
  ASSERT_EQ(::read(fds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  ::close(fds[0]);
  ::close(fds[1]);
  ::waitpid(middle, nullptr, 0);
  const auto orphan_stat = [orphan] {
    const auto text = read_machine_file_at(AT_FDCWD, ("/proc/" + std::to_string(orphan) + "/stat").c_str(), 4096);
    return text ? parse_proc_stat(*text) : std::nullopt;
  };
  const auto before = orphan_stat();
  ASSERT_TRUE(before);
  const CommandAnswer ended = ask(nlohmann::json{{"pid", orphan}, {"start_ticks", before->starttime}, {"force", true}});
  EXPECT_TRUE(ended.ok);
  EXPECT_EQ(ended.json, "null");
  // Gone, or a zombie where nothing reaps it.
  for (int i = 0; i < 200; ++i) {
    const auto now = orphan_stat();
    if (!now || now->state == 'Z') break;
    ::usleep(10'000);
  }
  const auto after = orphan_stat();
  EXPECT_TRUE(!after || after->state == 'Z');
  if (after) ::kill(orphan, SIGKILL);

  // A fixture tree's pids are not this machine's: nothing is signalled.
  SystemInfoService tree(std::make_unique<LinuxMachine>(MachineRoots::under("/nonexistent"), std::nullopt),
                         SnapshotStart::OnDemand);
  CommandAnswer answer;
  tree.handle("end_process", command_args_from_json(nlohmann::json{{"pid", child.pid()}, {"start_ticks", child.start_ticks()}}),
              [&answer](CommandAnswer a) { answer = std::move(a); });
  EXPECT_EQ(answer.json, R"("El proceso ya terminó")");
  EXPECT_TRUE(child.running());
}

}  // namespace
}  // namespace orbel
