// orbel-info --every: one process answering again and again, one JSON value
// per line, ending after --count answers or on SIGINT/SIGTERM with exit 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/orbel_info_run.h"
#include "system_info_service.h"

// POSIX leaves it to the program to declare this; posix_spawn below passes it on so the child runs
// with the same environment.
extern char** environ;

namespace {

using nlohmann::json;
using orbel::testing::run_orbel_info;

// Splits at newlines without keeping them. The final newline adds no empty entry, but a blank line
// in the middle does, so the line counts below would notice one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OrbelInfoEvery, CountAnswersOneValuePerLineEachOverTheInterval) {
  const auto run = run_orbel_info("top_processes", "gpu-processes", {"--every", "0.05", "--count", "3"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  for (const std::string& line : lines) {
    // Throws unless the line is exactly one JSON value, which is how an answer spread over lines
    // would show.
    const json rows = json::parse(line);
    ASSERT_EQ(rows.size(), 3u);
    // A reading was taken before the first line: every share printed is over
    // an interval. The fixture's nanosecond counters stand still: 0 %, not null.
    EXPECT_EQ(rows[0]["pid"], 1200);
    EXPECT_EQ(rows[0]["gpu_usage"], 0.0);
  }
}

TEST(OrbelInfoEvery, HistoryPrintsEachNewSampleOnce) {
  const auto once = run_orbel_info("history", "amd-desktop");
  EXPECT_EQ(once.status, 0);
  const json first = json::parse(once.out);
  EXPECT_EQ(first["next"], 1);
  ASSERT_EQ(first["samples"].size(), 1u);  // at once, not after a second

  const auto run = run_orbel_info("history", "amd-desktop", {"--every", "0.05", "--count", "3"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json answer = json::parse(lines[i]);
    // The first sample was taken, unprinted, one interval before.
    ASSERT_EQ(answer["samples"].size(), 1u) << lines[i];
    // Numbering starts at 1 and that sample is not printed, so the three lines carry 2, 3 and 4.
    // "next" equals the last number given, as in the single run above, where one sample gives 1.
    EXPECT_EQ(answer["samples"][0]["seq"], i + 2);
    EXPECT_EQ(answer["next"], i + 2);
    // Shares over the interval: the fixture's counters stand still, so
    // there is nothing to measure; the rates are there.
    EXPECT_EQ(answer["samples"][0]["network"]["received"], 0.0);
    EXPECT_EQ(answer["samples"][0]["gpu"]["usage"], 37.0);
  }
}

TEST(OrbelInfoEvery, OptionsOfTheWrongKindAreUsageErrors) {
  // The interval has to be a plain decimal number above 0: exponents, units, nan and inf are
  // refused, as is 86401, one second more than a day. The count has to be a whole number from 1
  // up, and needs an interval to go with it.
  const std::vector<std::vector<std::string>> bad = {
      {"--every"},          {"--every", "0"},     {"--every", "-1"},   {"--every", "abc"},
      {"--every", "nan"},   {"--every", "inf"},   {"--every", "1e3"},  {"--every", "1s"},
      {"--every", ""},      {"--every", "86401"}, {"--every=0"},       {"--every", "1", "--count"},
      {"--every", "1", "--count", "0"},           {"--every", "1", "--count", "-2"},
      {"--every", "1", "--count", "1.5"},         {"--every", "1", "--count", "x"},
      {"--count", "3"},  // a count with nothing to repeat
  };
  for (const auto& options : bad) {
    // Brackets make an empty option visible in a failure message, as [].
    std::string shown;
    for (const auto& o : options) shown += "[" + o + "]";
    const auto run = run_orbel_info("hostname", "intel-laptop", options);
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
  // The same options well formed.
  EXPECT_EQ(run_orbel_info("hostname", "intel-laptop", {"--every=0.01", "--count=2"}).out,
            "\"orbel-laptop\"\n\"orbel-laptop\"\n");
}

TEST(OrbelInfoEvery, AnErrorAnswerEndsTheRun) {
  // Five answers are asked for, but the output must hold the error just once.
  const auto run = run_orbel_info("no_such_command", "intel-laptop", {"--every", "0.01", "--count", "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\"command no_such_command not found\"\n");
}

TEST(OrbelInfoEvery, EndsOnSigintAndSigtermWithExitZero) {
  for (const int signal : {SIGINT, SIGTERM}) {
    int out[2];
    // The child's output comes through a pipe because the test has to read while it is still
    // running.
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string root = std::string("--root=") + ORBEL_FIXTURES + "/intel-laptop";
    // posix_spawn takes pointers to non-const characters, though it does not modify the strings;
    // the list must end in a null pointer. There is no --count, so the signal is what ends the
    // run.
    char* const argv[] = {const_cast<char*>(ORBEL_INFO_BIN), const_cast<char*>("hostname"), const_cast<char*>(root.c_str()),
                          const_cast<char*>("--every"), const_cast<char*>("0.05"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, ORBEL_INFO_BIN, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end open, a child that died without printing would leave
    // the read below waiting forever instead of seeing the end of the pipe.
    close(out[1]);
    // Its first line shows it is answering; then the signal.
    char first[64] = {};
    // Blocks until something is printed. One byte is kept back so that the zeroed buffer stays a
    // terminated string.
    ASSERT_GT(read(out[0], first, sizeof first - 1), 0);
    // Fifteen characters are the 12 of the name, two quotes and the newline; a second answer may
    // already follow them in the buffer.
    EXPECT_EQ(std::string(first).substr(0, 15), "\"orbel-laptop\"\n");
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out[0]);
    // False if the signal itself killed the process, which is what happens when it is not handled.
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << signal;
  }
}

TEST(OrbelInfoEvery, HelpListsEveryCommand) {
  const auto run = run_orbel_info("--help");
  EXPECT_EQ(run.status, 0);
  // Names the service's own list does not supply; the loop adds that list to them.
  std::vector<std::string> names = {"get_cpu_temperature", "get_gpu_renderer", "get_board_name", "gpu_info", "cpu_readings"};
  for (const std::string_view name : orbel::SystemInfoService::command_names()) names.emplace_back(name);
  // The leading space keeps a name from being found merely as the tail of a longer one.
  for (const std::string& name : names) EXPECT_NE(run.out.find(" " + name), std::string::npos) << name;
  EXPECT_NE(run.out.find("--every SECONDS"), std::string::npos);
  EXPECT_NE(run.out.find("--count N"), std::string::npos);
}

}  // namespace
