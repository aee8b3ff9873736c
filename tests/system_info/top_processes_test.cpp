// "top_processes": the same rows, in the same order, as sorting the whole
// process list, with only the figures a table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "fake_machine.h"
#include "command_args_json.h"
#include "linux_machine.h"
#include "local_machine.h"
#include "../support/temp_tree.h"
#include "system_info_service.h"
#include "top_processes.h"

namespace orbel {
namespace {

using nlohmann::json;

ProcessEntry process(std::uint32_t pid, std::uint64_t memory, float cpu) {
  ProcessEntry p;
  p.pid = pid;
  p.name = "p" + std::to_string(pid);
  p.memory = memory;
  p.cpu_usage = cpu;
  p.cmd = {"/usr/bin/p", "--long-argument"};
  p.environ = {"HOME=/root"};
  p.disk_usage = {pid * 10u, pid * 1u, pid * 20u, pid * 2u};
  return p;
}

std::vector<std::uint32_t> pids(const std::vector<ProcessSummary>& rows) {
  std::vector<std::uint32_t> out;
  for (const auto& row : rows) out.push_back(row.pid);
  return out;
}

TEST(TopProcesses, RanksByMemoryThenProcessorUseThenTableOrder) {
  struct Case {
    const char* what;
    std::vector<ProcessEntry> table;
    std::size_t count;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"memory decides", {process(1, 10, 0), process(2, 30, 0), process(3, 20, 0), process(4, 5, 0)}, 3, {2, 3, 1}},
      {"equal memory: more processor use first",
       {process(1, 10, 1), process(2, 10, 50), process(3, 10, 7)}, 3, {2, 3, 1}},
      {"equal in both: the earlier one", {process(5, 10, 1), process(6, 10, 1), process(7, 10, 1)}, 2, {5, 6}},
      {"a late tie does not displace an earlier one", {process(1, 9, 0), process(2, 8, 0), process(3, 8, 0)}, 2, {1, 2}},
      {"fewer processes than asked", {process(1, 1, 0), process(2, 2, 0)}, 3, {2, 1}},
      {"none asked", {process(1, 1, 0)}, 0, {}},
      {"empty table", {}, 3, {}},
  };
  for (const Case& c : cases) {
    TopProcesses top(c.count);
    for (const auto& p : c.table) top.offer(p);
    EXPECT_EQ(pids(top.take()), c.expected) << c.what;
  }
}

TEST(TopProcesses, AgreesWithSortingTheWholeList) {
  // Many ties, in an order that is not the ranking's.
  std::vector<ProcessEntry> table;
  for (std::uint32_t pid = 1; pid <= 500; ++pid) {
    table.push_back(process(pid, (pid * 7919u) % 13u, static_cast<float>((pid * 31u) % 5u)));
  }
  std::vector<ProcessEntry> sorted = table;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
    return a.memory != b.memory ? a.memory > b.memory : a.cpu_usage > b.cpu_usage;
  });
  for (std::size_t count : {1u, 3u, 17u, 500u, 900u}) {
    TopProcesses top(count);
    for (const auto& p : table) top.offer(p);
    const std::vector<ProcessSummary> rows = top.take();
    ASSERT_EQ(rows.size(), std::min<std::size_t>(count, sorted.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ProcessEntry& want = sorted[i];
      EXPECT_EQ(rows[i], (ProcessSummary{want.name, want.pid, want.memory, want.cpu_usage, want.disk_usage, {}, {}}))
          << "count " << count << " row " << i;
    }
  }
}

CommandAnswer call(Plugin& plugin, std::string_view name, json args = json::object()) {
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  plugin.handle(name, command_args_from_json(args), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  return future.get();
}

TEST(TopProcesses, CountArgument) {
  auto state = std::make_shared<testing::FakeMachineState>();
  for (std::uint32_t pid = 1; pid <= 6; ++pid) state->processes.push_back(process(pid, pid * 100, 0));
  SystemInfoService service(std::make_unique<testing::FakeMachine>(state));
  struct Case {
    json args;
    bool ok;
    std::size_t rows;
  };
  const Case cases[] = {
      {json::object(), true, 3},
      {{{"count", nullptr}}, true, 3},
      {{{"count", 5}}, true, 5},
      {{{"count", 5.0}}, true, 5},
      {{{"count", 0}}, true, 0},
      {{{"count", 1000000}}, true, 6},
      {{{"count", -1}}, false, 0},
      {{{"count", 2.5}}, false, 0},
      {{{"count", "3"}}, false, 0},
      {{{"count", 1e300}}, false, 0},
  };
  for (const Case& c : cases) {
    const CommandAnswer a = call(service, "top_processes", c.args);
    EXPECT_EQ(a.ok, c.ok) << c.args.dump() << " " << a.json;
    if (c.ok) {
      EXPECT_EQ(json::parse(a.json).size(), c.rows) << c.args.dump();
    } else {
      EXPECT_EQ(a.json, R"("top_processes: \"count\" must be a whole number")");
    }
  }
}

// Transfers are read each frame for the rows and as many runners-up, so a
// process that moves up into the rows shows what it transferred in the last
// second, not nothing. One never read before has no second's figure yet.
TEST(TopProcesses, RowsAndRunnersUpKeepTheirTransferCounts) {
  const testing::TempTree tree("process-list");
  auto now = std::make_shared<ClockTime>(ClockTime{std::chrono::seconds(10), 1765000000000});
  const Clock clock = [now] { return *now; };
  const auto next_second = [&now] {
    now->monotonic += std::chrono::seconds(1);
    now->unix_ms += 1000;
  };
  CollectorSources sources;
  sources.machine = make_machine_provider(tree.roots(), std::nullopt, clock);
  SystemInfoService service(std::make_shared<Collector>(std::move(sources), clock));
  const auto stat = [](int pid, int start, int rss) {
    return std::to_string(pid) + " (p) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(start) +
           " 1000 " + std::to_string(rss) + " 0 0 0 0\n";
  };
  const auto first_pid = [](const CommandAnswer& a) { return json::parse(a.json)[0]["pid"].get<int>(); };
  // Ranked by memory: 500, then 501 (the runner-up, read too).
  EXPECT_EQ(first_pid(call(service, "top_processes", {{"count", 1}})), 500);
  // A process that starts now and is read by no answer.
  tree.write("proc/600/stat", stat(600, 5000, 100));
  tree.write("proc/600/io", "rchar: 4000\nwchar: 0\n");
  next_second();
  EXPECT_EQ(first_pid(call(service, "top_processes", {{"count", 1}})), 500);

  tree.write("proc/501/stat", stat(501, 1100, 90000));
  tree.write("proc/501/io", "rchar: 6000\nwchar: 0\n");
  tree.write("proc/600/stat", stat(600, 5000, 80000));
  tree.write("proc/600/io", "rchar: 9999\nwchar: 0\n");
  next_second();
  const json rows = json::parse(call(service, "top_processes", {{"count", 2}}).json);
  EXPECT_EQ(rows[0]["pid"], 501);
  EXPECT_EQ(rows[0]["disk_usage"]["read_bytes"], 5000);  // since its reading a second before
  EXPECT_EQ(rows[1]["pid"], 600);
  EXPECT_EQ(rows[1]["disk_usage"]["read_bytes"], 0);
  EXPECT_EQ(rows[1]["disk_usage"]["total_read_bytes"], 9999);
}

// Another user's transfers cannot be read: unknown (null), never "nothing moved".
TEST(TopProcesses, UnreadableTransfersAreNull) {
  const testing::TempTree tree("process-list");
  tree.put(testing::Hostile::Folder, "proc/500/io");
  auto now = std::make_shared<ClockTime>(ClockTime{std::chrono::seconds(10), 1765000000000});
  const Clock clock = [now] { return *now; };
  CollectorSources sources;
  sources.machine = make_machine_provider(tree.roots(), std::nullopt, clock);
  SystemInfoService service(std::make_shared<Collector>(std::move(sources), clock));
  for (int second = 0; second < 2; ++second) {
    const json rows = json::parse(call(service, "top_processes", {{"count", 2}}).json);
    ASSERT_EQ(rows[0]["pid"], 500);
    for (const char* key : {"read_bytes", "written_bytes", "total_read_bytes", "total_written_bytes"}) {
      EXPECT_TRUE(rows[0]["disk_usage"][key].is_null()) << key;
    }
    EXPECT_TRUE(rows[1]["disk_usage"]["total_read_bytes"].is_number());
    now->monotonic += std::chrono::seconds(1);
    now->unix_ms += 1000;
  }
}

// On the fixture machines the narrow answer is the whole answer's processes,
// sorted and cut, each keeping only the table's keys with the same values.
TEST(TopProcesses, FixtureMachinesAgreeWithAllSysInfo) {
  // amd-desktop lists no process at all.
  for (const char* machine : {"intel-laptop", "bare-container"}) {
    // Each from its first frame, so both measure their shares since boot.
    const auto service_of = [machine] {
      return std::make_unique<SystemInfoService>(
          make_machine_provider(MachineRoots::under(std::string(ORBEL_FIXTURES) + "/" + machine)),
          SnapshotStart::OnDemand);
    };
    const json all = json::parse(call(*service_of(), "all_sys_info").json)["processes"];
    const auto service_ptr = service_of();
    SystemInfoService& service = *service_ptr;
    const json top = json::parse(call(service, "top_processes", {{"count", 1000}}).json);
    std::vector<json> sorted(all.begin(), all.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) {
      return a["memory"] != b["memory"] ? a["memory"] > b["memory"] : a["cpu_usage"] > b["cpu_usage"];
    });
    ASSERT_EQ(top.size(), sorted.size()) << machine;
    ASSERT_FALSE(top.empty()) << machine;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // The process record's keys, then the GPU figures, which the whole
      // answer's records do not carry. A first answer measures no share.
      json want = json::object();
      for (const char* key : {"name", "pid", "memory", "cpu_usage", "disk_usage"}) want[key] = sorted[i][key];
      // The table's transfers are a second's; a machine tree moves nothing.
      // One whose io cannot be read stays unknown (null) in both.
      if (!want["disk_usage"]["total_read_bytes"].is_null()) {
        want["disk_usage"]["read_bytes"] = 0;
        want["disk_usage"]["written_bytes"] = 0;
      }
      want["gpu_usage"] = nullptr;
      want["gpu_memory"] = nullptr;
      EXPECT_EQ(top[i], want) << machine << " row " << i;
      EXPECT_FALSE(sorted[i].contains("gpu_usage"));
    }
    EXPECT_EQ(json::parse(call(service, "top_processes").json).size(), std::min<std::size_t>(3, sorted.size()));
  }
}

}  // namespace
}  // namespace orbel
