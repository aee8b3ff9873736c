// Changing the priority of real processes the test starts: every thread of
// the process seen gets the nice value, and nothing else is touched.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "command_args_json.h"
#include "end_process.h"
#include "linux_machine.h"
#include "system_info_service.h"
#include "../support/children.h"

namespace orbel {
namespace {

using testing::Child;
using testing::thread_nices;

// Not the test itself: the children it starts are then nobody's descendants.
constexpr pid_t kNoSelf = 0;

TEST(SetPriority, SetsEveryThreadOfTheProcessSeen) {
  Child child(2);
  ASSERT_EQ(testing::threads_of(child.pid()).size(), 2u);
  for (const int nice : {7, 19}) {
    EXPECT_EQ(set_priority("/proc", child.pid(), child.start_ticks(), nice, kNoSelf), std::nullopt) << nice;
    EXPECT_EQ(thread_nices(child.pid()), (std::vector<int>{nice, nice})) << nice;
  }
}

TEST(SetPriority, AnotherStartOrAnEndedProcessIsLeftAlone) {
  Child child;
  const std::uint64_t start = child.start_ticks();
  EXPECT_EQ(set_priority("/proc", child.pid(), start + 1, 10, kNoSelf), ProcessRefusal::ended);
  EXPECT_EQ(thread_nices(child.pid()), std::vector<int>{0});
  child.end();
  EXPECT_EQ(set_priority("/proc", child.pid(), start, 10, kNoSelf), ProcessRefusal::ended);
}

TEST(SetPriority, SystemAndOwnProcessesAreRefused) {
  for (const std::uint32_t pid : {0u, 1u}) {
    EXPECT_EQ(set_priority("/proc", pid, 0, 5, kNoSelf), ProcessRefusal::of_the_system) << pid;
  }
  std::string keep;
  const auto kthreadd = testing::proc_stat_of("/proc/2/stat", keep);
  if (kthreadd && (kthreadd->flags & kProcFlagKernelThread) != 0) {
    EXPECT_EQ(set_priority("/proc", 2, kthreadd->starttime, 5, kNoSelf), ProcessRefusal::of_the_system);
  }
  Child child;
  EXPECT_EQ(set_priority("/proc", child.pid(), child.start_ticks(), 5, ::getpid()), ProcessRefusal::of_orbel);
  EXPECT_EQ(thread_nices(child.pid()), std::vector<int>{0});
}

// Without CAP_SYS_NICE and with RLIMIT_NICE at 0 a user may lower its own
// processes' priority but not raise it back, and may not touch another
// user's. As root the test takes on another user in a child of its own.
TEST(SetPriority, RaisingWithoutTheRightAndAnotherUsersProcessAreRefused) {
  if (::geteuid() != 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NICE, &limit);
    if (limit.rlim_cur != 0) GTEST_SKIP() << "this user may raise priorities here (RLIMIT_NICE " << limit.rlim_cur << ")";
  }
  Child roots;  // the test's own user's
  const auto answers = testing::as_other_user([&roots] {
    const auto text = [](std::optional<ProcessRefusal> r) {
      return r ? std::string(priority_refusal_text(*r)) : std::string("null");
    };
    std::string out;
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NICE, &none);
    Child mine(2);
    out += text(set_priority("/proc", mine.pid(), mine.start_ticks(), 5, kNoSelf)) + "\n";
    out += text(set_priority("/proc", mine.pid(), mine.start_ticks(), 0, kNoSelf)) + "\n";
    out += text(set_priority("/proc", roots.pid(), roots.start_ticks(), 5, kNoSelf)) + "\n";
    for (const int n : thread_nices(mine.pid())) out += std::to_string(n) + " ";
    return out;
  });
  if (::geteuid() != 0 && !answers) GTEST_SKIP() << "the ids could not be dropped";
  ASSERT_TRUE(answers) << "the child could not take on user " << testing::kOtherUser;
  EXPECT_EQ(*answers,
            "null\n"
            "No tienes permiso para subir la prioridad de este proceso\n"
            "No tienes permiso para cambiar la prioridad de este proceso\n"
            "5 5 ");
  EXPECT_EQ(thread_nices(roots.pid()), std::vector<int>{0});
}

// The command: its arguments, and the answers the page shows.
TEST(SetPriority, TheCommandAnswersNullOrTheText) {
  SystemInfoService service(std::make_unique<LinuxMachine>(MachineRoots{}, std::nullopt), SnapshotStart::OnDemand);
  auto ask = [&service](const nlohmann::json& args) {
    CommandAnswer answer;
    service.handle("set_priority", command_args_from_json(args), [&answer](CommandAnswer a) { answer = std::move(a); });
    return answer;
  };
  const std::string bad_nice = R"("set_priority: \"nice\" must be a whole number from -20 to 19")";
  struct Case {
    const char* args;
    std::string error;
  };
  const Case cases[] = {
      {R"({})", R"("set_priority: \"pid\" must be a whole number")"},
      {R"({"pid":"12","start_ticks":1,"nice":0})", R"("set_priority: \"pid\" must be a whole number")"},
      {R"({"pid":12,"nice":0})", R"("set_priority: \"start_ticks\" must be a whole number")"},
      {R"({"pid":12,"start_ticks":1})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":null})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":"5"})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":20})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":-21})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":2.5})", bad_nice},
      {R"({"pid":12,"start_ticks":1,"nice":18446744073709551615})", bad_nice},
      {R"({"pid":1,"start_ticks":1,"nice":-20})", R"("Este proceso es del sistema y no se puede cambiar su prioridad")"},
      {R"({"pid":99999999999,"start_ticks":1,"nice":0})", R"("El proceso ya terminó")"},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = ask(nlohmann::json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.json, c.error) << c.args;
  }

  // The test's own child descends from the program: refused.
  Child child;
  const CommandAnswer own = ask(nlohmann::json{{"pid", child.pid()}, {"start_ticks", child.start_ticks()}, {"nice", 5}});
  EXPECT_EQ(own.json, R"("Este proceso es parte de Tessavik Orbel y no se puede cambiar su prioridad")");
  EXPECT_EQ(own.json, std::string("\"") + std::string(priority_refusal_text(ProcessRefusal::of_orbel)) + "\"");

  // A process the program did not start (its parent gave it away): set,
  // from a nice sent as 5.0 as a page may send it.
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
  std::string keep;
  const auto st = testing::proc_stat_of("/proc/" + std::to_string(orphan) + "/stat", keep);
  ASSERT_TRUE(st);
  const CommandAnswer set = ask(nlohmann::json::parse(R"({"pid":)" + std::to_string(orphan) + R"(,"start_ticks":)" +
                                                      std::to_string(st->starttime) + R"(,"nice":5.0})"));
  EXPECT_TRUE(set.ok) << set.json;
  EXPECT_EQ(set.json, "null");
  EXPECT_EQ(thread_nices(static_cast<std::uint32_t>(orphan)), std::vector<int>{5});
  ::kill(orphan, SIGKILL);

  // A fixture tree's pids are not this machine's: nothing is changed.
  SystemInfoService tree(std::make_unique<LinuxMachine>(MachineRoots::under("/nonexistent"), std::nullopt),
                         SnapshotStart::OnDemand);
  CommandAnswer answer;
  tree.handle("set_priority",
              command_args_from_json(nlohmann::json{{"pid", child.pid()}, {"start_ticks", child.start_ticks()}, {"nice", 9}}),
              [&answer](CommandAnswer a) { answer = std::move(a); });
  EXPECT_EQ(answer.json, R"("El proceso ya terminó")");
  EXPECT_EQ(thread_nices(child.pid()), std::vector<int>{0});
}

}  // namespace
}  // namespace orbel
