// "process_list": its arguments, its bounded answer, and the list of a
// generated machine of many processes with long command lines.
#include "process_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/temp_tree.h"
#include "command_args_json.h"
#include "drm_usage.h"
#include "json_writer.h"
#include "linux_machine.h"
#include "process_gpu.h"
#include "system_info_service.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::string_literals;

CommandAnswer ask(SystemInfoService& service, const std::string& command, const json& args) {
  CommandAnswer answer;
  service.handle(command, command_args_from_json(args), [&answer](CommandAnswer a) { answer = std::move(a); });
  return answer;
}

TEST(ProcessList, ArgumentsOfTheWrongKindAreNamed) {
  struct Case {
    const char* args;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"({"sort":"memory","descending":false,"filter":"x","offset":3,"limit":7})", ""},
      {R"({"limit":3.0,"offset":null,"sort":null})", ""},
      {R"({"sort":"cpu"})",
       R"("process_list: \"sort\" must be one of \"name\", \"pid\", \"user\", \"cpu_usage\", \"gpu_usage\", \"memory\", \"read_bytes\", \"written_bytes\"")"},
      {R"({"sort":3})",
       R"("process_list: \"sort\" must be one of \"name\", \"pid\", \"user\", \"cpu_usage\", \"gpu_usage\", \"memory\", \"read_bytes\", \"written_bytes\"")"},
      {R"({"descending":"yes"})", R"("process_list: \"descending\" must be true or false")"},
      {R"({"filter":5})", R"("process_list: \"filter\" must be a text")"},
      {R"({"offset":-1})", R"("process_list: \"offset\" must be a whole number")"},
      {R"({"limit":1.5})", R"("process_list: \"limit\" must be a whole number")"},
      {R"({"limit":"10"})", R"("process_list: \"limit\" must be a whole number")"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_process_list_query(command_args_from_json(json::parse(c.args)));
    if (*c.error == '\0') {
      EXPECT_TRUE(std::holds_alternative<ProcessListQuery>(parsed)) << c.args;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args;
      EXPECT_EQ(CommandAnswer::failure(std::get<std::string>(parsed)).json, c.error) << c.args;
    }
  }
  const auto clamped = std::get<ProcessListQuery>(parse_process_list_query(command_args_from_json(json{{"limit", 5000}})));
  EXPECT_EQ(clamped.limit, kProcessListMaxLimit);
}

TEST(ProcessList, CommandLinesAreShortenedByCharacters) {
  EXPECT_EQ(shorten_text("abc", 3), "abc");
  EXPECT_EQ(shorten_text("abcd", 3), "ab…");
  EXPECT_EQ(shorten_text("ñañañ", 4), "ñañ…");  // never inside a character
  EXPECT_EQ(shorten_text(std::string(300, 'x'), kProcessListCommandChars), std::string(199, 'x') + "…");
}

// Every text long and costly to write (two-byte letters, control characters
// written as \u escapes, bytes that are no UTF-8): the answer stays under the
// bound with every row there, each text the start of its own. The largest
// window leaves each row's texts a few bytes; the view's fifty rows keep a
// readable start.
TEST(ProcessList, AnswerStaysUnderTheBoundWithLongTexts) {
  ProcessListAnswer answer;
  answer.total = 4'000'000;
  for (std::uint32_t i = 0; i < kProcessListMaxLimit; ++i) {
    ProcessListRow row;
    row.pid = 4'000'000 + i;
    row.start_ticks = 123'456'789 + i;
    row.name = "proceso-" + std::string(250, '\x01');
    row.user = "usuario-" + std::string(60, '\xff');
    row.cmd = "/usr/bin/ñandú " + std::string(5000, '\x02');
    row.cpu_usage = 12.5f;
    row.gpu_usage = 3.25;
    row.memory = 1'234'567'890;
    row.read_bytes = 1'048'576;
    answer.rows.push_back(row);
  }
  // Whether a text kept is the start of the whole, as the writer repairs it.
  const auto starts_its_own = [](const json& text, const std::string& whole) {
    std::string kept = text.get<std::string>();
    if (kept.ends_with("…")) kept.resize(kept.size() - std::string("…").size());
    std::string written;
    JsonWriter(written).string(whole);
    return json::parse(written).get<std::string>().starts_with(kept);
  };
  for (const std::size_t rows : {kProcessListMaxLimit, kProcessListDefaultLimit}) {
    answer.rows.resize(rows);
    const std::string text = process_list_json(answer);
    EXPECT_LT(text.size(), kAnswerBytes) << rows;
    const json parsed = json::parse(text);
    // Figures this large leave no room for a hundred rows: the last are left
    // out, never the bound broken.
    ASSERT_LE(parsed["rows"].size(), rows);
    EXPECT_GE(parsed["rows"].size(), rows * 9 / 10);
    for (std::size_t i = 0; i < parsed["rows"].size(); ++i) EXPECT_EQ(parsed["rows"][i]["pid"], answer.rows[i].pid);
    EXPECT_EQ(parsed["total"], 4'000'000);
    for (const json& row : parsed["rows"]) {
      EXPECT_TRUE(starts_its_own(row["cmd"], answer.rows[0].cmd)) << row["cmd"];
      EXPECT_TRUE(starts_its_own(row["name"], answer.rows[0].name)) << row["name"];
      EXPECT_TRUE(starts_its_own(row["user"], answer.rows[0].user)) << row["user"];
    }
    if (rows == kProcessListDefaultLimit) {
      EXPECT_EQ(parsed["rows"].size(), rows);
      EXPECT_TRUE(parsed["rows"][0]["cmd"].get<std::string>().starts_with("/usr/bin/ñandú "));
      EXPECT_TRUE(parsed["rows"][0]["name"].get<std::string>().starts_with("proceso-"));
      EXPECT_TRUE(parsed["rows"][0]["user"].get<std::string>().starts_with("usuario-"));
    }
  }

  // A short answer keeps its texts whole, but for the command line's 200 characters.
  answer.rows.resize(2);
  answer.rows[0].cmd = std::string(300, 'c');
  answer.rows[1].name = "bash";
  const json two = json::parse(process_list_json(answer));
  EXPECT_EQ(two["rows"][0]["cmd"], std::string(199, 'c') + "…");
  EXPECT_EQ(two["rows"][1]["name"], "bash");
  std::string replaced = "usuario-";
  for (int i = 0; i < 60; ++i) replaced += "\uFFFD";
  EXPECT_EQ(two["rows"][1]["user"], replaced);
}

// A machine of many processes, each with a command line of a few kilobytes.
TEST(ProcessList, ManyLongCommandLinesStayUnderTheBound) {
  const testing::TempTree tree;
  tree.write("proc/stat", "cpu  100 0 100 1000 0 0 0 0 0 0\ncpu0 100 0 100 1000 0 0 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/uptime", "100.00 100.00\n");
  tree.write("etc/passwd", "root:x:0:0::/root:/bin/sh\n");
  constexpr int kProcesses = 400;
  for (int pid = 100; pid < 100 + kProcesses; ++pid) {
    const std::string dir = "proc/" + std::to_string(pid) + "/";
    tree.write(dir + "stat", std::to_string(pid) + " (worker-" + std::to_string(pid) +
                                 ") S 1 1 1 0 -1 4194560 0 0 0 0 " + std::to_string(pid % 7) +
                                 " 0 0 0 20 0 1 0 50 1000 " + std::to_string(pid % 5) + " 0 0 0 0\n");
    tree.write(dir + "status", "Uid:\t0\t0\t0\t0\n");
    std::string cmd = "/opt/worker/bin/worker\0--config=\0"s;
    cmd += std::string(4000, 'x') + '\0';
    tree.write(dir + "cmdline", cmd);
  }
  SystemInfoService service(std::make_unique<LinuxMachine>(tree.roots(), std::nullopt), SnapshotStart::OnDemand);
  for (const char* sort : {"cpu_usage", "name", "read_bytes", "gpu_usage"}) {
    for (const std::size_t limit : {kProcessListDefaultLimit, kProcessListMaxLimit}) {
      const CommandAnswer answer = ask(service, "process_list", json{{"sort", sort}, {"limit", limit}});
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_LT(answer.json.size(), kAnswerBytes) << sort;
      const json parsed = json::parse(answer.json);
      EXPECT_EQ(parsed["total"], kProcesses) << sort;
      EXPECT_EQ(parsed["rows"].size(), limit) << sort;
      if (limit == kProcessListDefaultLimit) {
        EXPECT_TRUE(parsed["rows"][0]["cmd"].get<std::string>().starts_with("/opt/worker/bin/worker --config= x")) << sort;
      }
    }
  }
}

}  // namespace
}  // namespace orbel
