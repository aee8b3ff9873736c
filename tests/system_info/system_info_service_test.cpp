#include "system_info_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "command_args_json.h"
#include "fake_machine.h"

namespace orbel {
namespace {

using nlohmann::ordered_json;
using testing::FakeMachine;
using testing::FakeMachineState;

struct Answered {
  CommandAnswer answer;
  std::thread::id thread;
};

Answered call(Plugin& plugin, std::string_view name) {
  std::promise<Answered> answered;
  auto future = answered.get_future();
  plugin.handle(name, CommandArgs{}, [&answered](CommandAnswer answer) {
    answered.set_value({std::move(answer), std::this_thread::get_id()});
  });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << name << " was never answered";
    return {};
  }
  return future.get();
}

struct Service {
  std::shared_ptr<FakeMachineState> state = std::make_shared<FakeMachineState>();
  std::unique_ptr<SystemInfoService> service;

  Service() { make(); }
  // No thread: each ask that needs a frame reads one, so what each command
  // reads can be counted.
  void make() {
    service = std::make_unique<SystemInfoService>(std::make_unique<FakeMachine>(state), SnapshotStart::OnDemand);
  }

  CommandAnswer answer(std::string_view name) { return call(*service, name).answer; }
  ordered_json value(std::string_view name) {
    CommandAnswer a = answer(name);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return ordered_json::parse(a.json);
  }
};

ProcessEntry process(std::uint32_t pid, std::string name) {
  ProcessEntry p;
  p.pid = pid;
  p.name = std::move(name);
  return p;
}

TEST(SystemInfoService, ANewServiceReadsNothingUntilAsked) {
  Service s;
  EXPECT_EQ(s.state->memory_refreshes, 0);
  EXPECT_EQ(s.state->processor_refreshes, 0);
  EXPECT_EQ(s.state->process_refreshes_everything + s.state->process_refreshes_figures, 0);
}

// What each command answers and what it reads: a command answered from a
// frame reads one (memory and processors, the process table when it shows
// processes, with every detail for the process records; every frame walks
// the table's figures, for the history's leaders); the listings and
// identity texts are read by their own commands; the refresh commands read
// nothing, the collector renewing everything each second.
struct CommandCase {
  const char* name;
  // "object:<first key>", "array", "number", "string", "null"; "error": an
  // error text, the answer of a command that needs arguments.
  const char* shape;
  int memory = 0, processors = 0, processes_everything = 0, processes_figures = 0, identity = 0, listings = 0;
};

const CommandCase kCommands[] = {
    {"all_sys_info", "object:hostname", 1, 1, 1, 0, 4, 3},
    {"cpu_info", "object:cpus", 1, 1, 0, 1},
    {"cpus", "array", 1, 1, 0, 1},
    {"cpu_count", "number", 1, 1, 0, 1},
    {"processes", "array", 1, 1, 1},
    {"memory_info", "object:total_memory", 1, 1, 0, 1},
    {"total_memory", "number", 1, 1, 0, 1},
    {"used_memory", "number", 1, 1, 0, 1},
    {"total_swap", "number", 1, 1, 0, 1},
    {"used_swap", "number", 1, 1, 0, 1},
    {"static_info", "object:hostname", 0, 0, 0, 0, 4},
    {"hostname", "string", 0, 0, 0, 0, 1},
    {"name", "string", 0, 0, 0, 0, 1},
    {"kernel_version", "string", 0, 0, 0, 0, 1},
    {"os_version", "null", 0, 0, 0, 0, 1},
    {"disks", "array", 0, 0, 0, 0, 0, 1},
    {"networks", "array", 0, 0, 0, 0, 0, 1},
    {"components", "array", 0, 0, 0, 0, 0, 1},
    {"batteries", "array", 0, 0, 0, 0, 0, 1},
    {"refresh_all", "null"},
    {"refresh_memory", "null"},
    {"refresh_cpu", "null"},
    {"refresh_processes", "null"},
    {"top_processes", "array", 1, 1, 0, 1},
    {"history", "object:next", 1, 1, 0, 1},
    {"process_list", "object:total", 1, 1, 0, 1},
    {"devices", "object:cpu", 1, 1, 0, 1},
    {"end_process", "error"},
    {"set_priority", "error"},
    {"process_details", "error"},
    {"debug", "object:Unknown"},
};

TEST(SystemInfoService, EachCommandAnswersItsShapeAndRefreshesOnlyWhatItShould) {
  // One case per command the service lists, and no other.
  std::vector<std::string_view> listed = SystemInfoService::command_names(), cased;
  for (const CommandCase& c : kCommands) cased.emplace_back(c.name);
  std::sort(listed.begin(), listed.end());
  std::sort(cased.begin(), cased.end());
  EXPECT_EQ(cased, listed);
  for (const CommandCase& c : kCommands) {
    Service s;
    const FakeMachineState before = *s.state;
    const CommandAnswer a = s.answer(c.name);
    const bool error = std::string_view(c.shape) == "error";
    ASSERT_EQ(a.ok, !error) << c.name << ": " << a.json;
    const auto value = ordered_json::parse(a.json);
    const std::string shape = error ? "string" : c.shape;
    if (shape.starts_with("object:")) {
      ASSERT_TRUE(value.is_object()) << c.name;
      EXPECT_EQ(value.begin().key(), shape.substr(7)) << c.name;
    } else if (shape == "array") {
      EXPECT_TRUE(value.is_array()) << c.name;
    } else if (shape == "number") {
      EXPECT_TRUE(value.is_number_unsigned()) << c.name;
    } else if (shape == "string") {
      EXPECT_TRUE(value.is_string()) << c.name;
    } else {
      EXPECT_TRUE(value.is_null()) << c.name;
    }
    const FakeMachineState& after = *s.state;
    EXPECT_EQ(after.memory_refreshes - before.memory_refreshes, c.memory) << c.name;
    EXPECT_EQ(after.processor_refreshes - before.processor_refreshes, c.processors) << c.name;
    EXPECT_EQ(after.process_refreshes_everything - before.process_refreshes_everything, c.processes_everything)
        << c.name;
    EXPECT_EQ(after.process_refreshes_figures - before.process_refreshes_figures, c.processes_figures) << c.name;
    EXPECT_EQ(after.identity_reads - before.identity_reads, c.identity) << c.name;
    EXPECT_EQ(after.listings - before.listings, c.listings) << c.name;
  }
}

CommandAnswer ask_with(Plugin& plugin, std::string_view name, const char* args) {
  CommandAnswer answer;
  plugin.handle(name, command_args_from_json(nlohmann::json::parse(args)),
                [&answer](CommandAnswer a) { answer = std::move(a); });
  return answer;
}

// Whatever form the page sends the nice value in, the machine is asked the
// same whole number, negative ones too.
TEST(SystemInfoService, SetPriorityAsksTheMachineTheNiceValueSent) {
  Service s;
  for (const char* args : {R"({"pid":12,"start_ticks":34,"nice":-20})", R"({"pid":12,"start_ticks":34,"nice":-5.0})",
                           R"({"pid":12,"start_ticks":34,"nice":19})"}) {
    const CommandAnswer a = ask_with(*s.service, "set_priority", args);
    EXPECT_EQ(a.json, "null") << args;
  }
  using Asked = std::tuple<std::uint32_t, std::uint64_t, int>;
  EXPECT_EQ(s.state->priorities, (std::vector<Asked>{{12, 34, -20}, {12, 34, -5}, {12, 34, 19}}));
}

// A machine that cannot act on processes says so; it never claims the process ended.
TEST(SystemInfoService, AMachineThatCannotActSaysSo) {
  struct Bare : FakeMachine {
    using FakeMachine::FakeMachine;
    std::optional<ProcessRefusal> set_priority(std::uint32_t pid, std::uint64_t start, int nice) override {
      return MachineProvider::set_priority(pid, start, nice);
    }
  };
  SystemInfoService service(std::make_unique<Bare>(std::make_shared<FakeMachineState>()), SnapshotStart::OnDemand);
  const CommandAnswer ended = ask_with(service, "end_process", R"({"pid":12,"start_ticks":34})");
  EXPECT_FALSE(ended.ok);
  EXPECT_EQ(ended.json, R"("Este equipo no permite finalizar procesos desde Tessavik Orbel")");
  const CommandAnswer priority = ask_with(service, "set_priority", R"({"pid":12,"start_ticks":34,"nice":5})");
  EXPECT_FALSE(priority.ok);
  EXPECT_EQ(priority.json, R"("Este equipo no permite cambiar la prioridad desde Tessavik Orbel")");
}

// The GPU memory comes from the latest frame when it has the GPU figures
// (and the machine is not asked to walk the descriptors), else from the machine.
TEST(SystemInfoService, ProcessDetailsTakesTheGpuMemoryFromTheLatestFrame) {
  Service s;
  s.state->processes = {process(40, "game"), process(41, "shell")};
  s.state->gpu_holders = {40};
  s.state->gpu_memory = 777;
  s.state->details_gpu_memory = 5;
  const auto gpu_of = [&s](std::uint32_t pid) {
    const std::string args = R"({"pid":)" + std::to_string(pid) + R"(,"start_ticks":0})";
    const CommandAnswer a = ask_with(*s.service, "process_details", args.c_str());
    EXPECT_TRUE(a.ok) << a.json;
    return nlohmann::json::parse(a.json)["gpu_memory"];
  };
  // No frame yet: the machine reads it.
  EXPECT_EQ(gpu_of(40), 5);
  ASSERT_EQ(s.state->details_asked.size(), 1u);
  EXPECT_TRUE(s.state->details_asked.back().gpu);
  // The process list's frame has the GPU figures: a holder's, and none for
  // a process that holds no GPU file.
  ASSERT_TRUE(s.answer("process_list").ok);
  EXPECT_EQ(gpu_of(40), 777);
  EXPECT_FALSE(s.state->details_asked.back().gpu);
  EXPECT_TRUE(gpu_of(41).is_null());
  EXPECT_FALSE(s.state->details_asked.back().gpu);
  // Not in the frame (another start, or a process newer than it): the machine's.
  EXPECT_EQ(gpu_of(42), 5);
  EXPECT_TRUE(s.state->details_asked.back().gpu);
}

TEST(SystemInfoService, UnknownNamesAnswerTheNotFoundError) {
  const char* names[] = {"CPU_INFO", "Cpu_info", "cpu_infos", "all_sys_info ", "Debug", "debugs", "refresh",
                         "plugin:system-info|cpu_info"};
  for (const char* name : names) {
    Service s;
    const CommandAnswer a = s.answer(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(ordered_json::parse(a.json), std::string("command ") + name + " not found");
    EXPECT_EQ(s.state->memory_refreshes, 0) << name;
  }
  Service s;
  EXPECT_EQ(s.answer("").json, R"("command  not found")");
}

// The four memory figures of one answer come from one reading, so they always
// belong together; each ask reads anew.
TEST(SystemInfoService, MemoryFiguresOfOneAnswerComeFromOneReading) {
  Service s;
  const auto all = s.value("all_sys_info");  // reading 1
  EXPECT_EQ(all["total_memory"], 1000u);
  EXPECT_EQ(all["used_memory"], 900u);
  EXPECT_EQ(all["total_swap"], 10u);
  EXPECT_EQ(all["used_swap"], 1u);
  EXPECT_EQ(all["cpu_count"], all["cpus"].size());
  EXPECT_EQ(all["hostname"], "fakehost");
  EXPECT_TRUE(all["os_version"].is_null());

  const auto memory = s.value("memory_info");  // reading 2
  EXPECT_EQ(memory.dump(), R"({"total_memory":2000,"used_memory":1800,"total_swap":20,"used_swap":2})");
  EXPECT_EQ(s.value("total_memory"), 3000u);
  EXPECT_EQ(s.value("used_memory"), 3600u);
  EXPECT_EQ(s.value("total_swap"), 50u);
  EXPECT_EQ(s.value("used_swap"), 6u);
}

// The refresh commands cost nothing: the processors' figures are those of
// the frame each answer comes from.
TEST(SystemInfoService, ProcessorFiguresAreTheFramesAndRefreshesChangeNothing) {
  Service s;
  const auto first = s.value("cpu_info");
  EXPECT_EQ(first["cpus"][0]["cpu_usage"], 10.0);
  EXPECT_EQ(first["cpu_count"], 2);
  EXPECT_TRUE(s.answer("refresh_cpu").ok);
  EXPECT_TRUE(s.answer("refresh_cpu").ok);  // twice in a row is fine
  EXPECT_EQ(s.state->processor_refreshes, 1);
  const auto later = s.value("cpu_info");
  EXPECT_EQ(later["cpus"][0]["cpu_usage"], 20.0);
  EXPECT_EQ(later["cpus"][0]["frequency"], first["cpus"][0]["frequency"]);
  EXPECT_EQ(later["cpu_count"], later["cpus"].size());
}

TEST(SystemInfoService, ProcessorsNeverReadGiveAnEmptyList) {
  Service s;
  s.state->cpu_count = 0;
  s.make();
  EXPECT_EQ(s.value("cpu_info").dump(), R"({"cpus":[],"cpu_count":0})");
  EXPECT_EQ(s.value("cpu_count"), 0u);
}

TEST(SystemInfoService, EachFrameHoldsTheProcessesOfItsSecond) {
  Service s;
  s.state->processes = {process(1, "init")};
  EXPECT_EQ(s.value("processes").size(), 1u);
  s.state->processes = {process(1, "init"), process(77, "late")};
  EXPECT_EQ(s.value("all_sys_info")["processes"].size(), 2u);
  s.state->processes = {process(77, "late")};
  const auto listed = s.value("processes");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "late");
}

TEST(SystemInfoService, PathsThatAreNotUtf8DoNotFailTheAnswer) {
  Service s;
  ProcessEntry odd = process(42, "odd");
  odd.cwd = std::string("/tmp/\xff\xfe-dir");
  odd.exe = std::string("/opt/caf\xe9/bin");
  s.state->processes = {odd};
  DiskEntry disk;
  disk.mount_point = std::string("/media/\x80");
  s.state->disks = {disk};
  s.make();
  const CommandAnswer a = s.answer("all_sys_info");
  ASSERT_TRUE(a.ok) << a.json;
  const auto all = ordered_json::parse(a.json);
  EXPECT_EQ(all["processes"][0]["cwd"], "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD-dir");
  EXPECT_EQ(all["processes"][0]["exe"], "/opt/caf\xEF\xBF\xBD/bin");
  EXPECT_EQ(all["disks"][0]["mount_point"], "/media/\xEF\xBF\xBD");
  EXPECT_TRUE(s.answer("processes").ok);
  EXPECT_TRUE(s.answer("disks").ok);
}

TEST(SystemInfoService, ListingsAreAnsweredAsTheMachineGivesThem) {
  Service s;
  s.state->sensors = {SensorEntry::from(TemperatureSensor{"CPU Tctl", 45.5f, std::nullopt, ""})};
  NetworkEntry eth;
  eth.interface_name = "eth0";
  eth.total_received = 5;
  eth.mac_address = {2, 0xfc, 0, 0, 0, 1};
  s.state->networks = {eth};
  EXPECT_EQ(s.value("components").dump(), R"([{"temperature":45.5,"max":45.5,"critical":null,"label":"CPU Tctl"}])");
  const auto nets = s.value("networks");
  EXPECT_EQ(nets[0]["received"], 0);
  EXPECT_EQ(nets[0]["total_received"], 5);
  EXPECT_EQ(nets[0]["mac_address_str"], "02:fc:00:00:00:01");
}

TEST(SystemInfoService, BatteryFailureIsTheErrorText) {
  Service s;
  s.state->batteries = std::string("power_supply: Permission denied");
  const CommandAnswer a = s.answer("batteries");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"("power_supply: Permission denied")");
}

// Without a thread of its own, every answer is made on the caller's thread.
TEST(SystemInfoService, WithoutAThreadEveryCommandAnswersInTheCallersThread) {
  Service s;
  for (int i = 0; i < 3; ++i) {
    const Answered answered = call(*s.service, "debug");
    EXPECT_TRUE(answered.answer.ok);
    EXPECT_EQ(answered.answer.json, R"({"Unknown":16})");
    EXPECT_EQ(answered.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(call(*s.service, "cpu_count").thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace orbel
