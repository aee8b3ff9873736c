// The service end to end: orbel-info answers exactly what the page would get,
// for the fixture machines and for this machine.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../support/orbel_info_run.h"
#include "command_router.h"
#include "services_plugin.h"
#include "system_info_service.h"
#include "../support/temp_tree.h"

namespace {

using nlohmann::ordered_json;

using InfoRun = orbel::testing::OrbelInfoRun;

// As printed, less the final newline.
InfoRun orbel_info(const std::string& command, const std::string& machine = "") {
  // An empty machine means the one the test runs on. Just one newline is taken off, so a second
  // one would still show up in the exact comparisons.
  InfoRun run = orbel::testing::run_orbel_info(command, machine);
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// The same for a command with arguments, given as JSON text through --args.
InfoRun orbel_info_args(const std::string& command, const std::string& machine, const std::string& args) {
  InfoRun run = orbel::testing::run_orbel_info(command, machine, {"--args", args});
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// The order is the one in the printed text because ordered_json keeps it; the plain json type
// would sort the keys and hide a change of order.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Compared as a whole list, so a key that is missing, added or moved fails the tests that use it.
const std::vector<std::string> kSystemReportKeys = {
    "hostname", "kernel_version", "os_version", "name", "total_memory", "used_memory", "total_swap",
    "used_swap", "cpus", "cpu_count", "disks", "networks", "components", "processes"};

// A fixture machine, a command, and the exact text that must be printed for them.
struct Golden {
  const char* machine;
  const char* command;
  const char* json;
};

// Figures that follow from the fixture files alone.
const Golden kGoldens[] = {
    {"intel-laptop", "static_info",
     R"({"hostname":"orbel-laptop","kernel_version":"6.1.0-18-amd64","os_version":"12","name":"Debian GNU/Linux"})"},
    {"intel-laptop", "memory_info",
     R"({"total_memory":16710123520,"used_memory":6596542464,"total_swap":8589930496,"used_swap":397930496})"},
    {"intel-laptop", "used_memory", "6596542464"},
    {"intel-laptop", "hostname", R"("orbel-laptop")"},
    {"intel-laptop", "batteries",
     R"([{"state_of_charge":0.800000011920929,"energy":147744.0,"energy_full":184680.0,"energy_full_design":205200.0,)"
     R"("energy_rate":7.5,"voltage":12.100000381469727,"state_of_health":0.8999999761581421,"state":"Discharging",)"
     R"("technology":"LithiumPolymer","temperature_kelin":null,"temperature_celsius":null,)"
     R"("temperature_fahrenheit":null,"cycle_count":123,"vendor":"SMP","model":"5B10W13975","serial_number":"1234",)"
     R"("time_to_full":null,"time_to_empty":19699.19921875}])"},
    {"intel-laptop", "networks",
     R"([{"interface_name":"wlp0s20f3","received":0,"total_received":18446744073709551000,"transmitted":0,)"
     R"("total_transmitted":987654321,"packets_received":0,"total_packets_received":1234567,"packets_transmitted":0,)"
     R"("total_packets_transmitted":765432,"errors_on_received":0,"total_errors_on_received":3,)"
     R"("errors_on_transmitted":0,"total_errors_on_transmitted":0,"mac_address":[60,10,243,78,178,7],)"
     R"("mac_address_str":"3c:0a:f3:4e:b2:07"}])"},
    {"amd-desktop", "static_info",
     R"({"hostname":"ryzen-box","kernel_version":"6.6.8-arch1-1","os_version":"rolling","name":"Arch Linux"})"},
    {"intel-laptop", "disks",
     R"([{"kind":"SSD","name":"SYSTEM","file_system":"ext4","mount_point":"/","total_space":512110190592,)"
     R"("available_space":200000000000,"is_removable":false},{"kind":"SSD","name":"","file_system":"vfat",)"
     R"("mount_point":"/boot/efi","total_space":535805952,"available_space":530000000,"is_removable":false},)"
     R"({"kind":{"Unknown":-1},"name":"USB STICK","file_system":"vfat","mount_point":"/media/orbel/USB STICK",)"
     R"("total_space":15504900096,"available_space":15000000000,"is_removable":true}])"},
    // "/mnt/spare" is listed with size 0 and "/mnt/old" is covered: neither shows.
    {"amd-desktop", "disks",
     R"([{"kind":"SSD","name":"","file_system":"ext4","mount_point":"/","total_space":250059350016,)"
     R"("available_space":90000000000,"is_removable":false},{"kind":"SSD","name":"","file_system":"vfat",)"
     R"("mount_point":"/boot/efi","total_space":536870912,"available_space":500000000,"is_removable":false},)"
     R"({"kind":"HDD","name":"Datos","file_system":"ext4","mount_point":"/home","total_space":4000787030016,)"
     R"("available_space":1000000000000,"is_removable":false},{"kind":"HDD","name":"Datos","file_system":"ext4",)"
     R"("mount_point":"/srv/shared","total_space":4000787030016,"available_space":1000000000000,)"
     R"("is_removable":false},{"kind":"HDD","name":"Copias de seguridad","file_system":"xfs",)"
     R"("mount_point":"/backup","total_space":2000398934016,"available_space":2000000000000,"is_removable":false}])"},
    {"amd-desktop", "batteries", "[]"},
    {"amd-desktop", "total_swap", "0"},
    {"bare-container", "cpu_info",
     R"j({"cpus":[{"name":"CPU 1","frequency":0,"cpu_usage":6.606984615325928,"vendor_id":"ARM",)j"
     R"j("brand":"AArch64 Processor rev 4 (aarch64)"},{"name":"CPU 2","frequency":0,)j"
     R"j("cpu_usage":6.623991012573242,"vendor_id":"ARM","brand":"AArch64 Processor rev 4 (aarch64)"}],)j"
     R"j("cpu_count":2})j"},
    {"bare-container", "disks", "[]"},
    {"bare-container", "components", "[]"},
    {"bare-container", "os_version", "null"},
    {"bare-container", "debug", R"({"Unknown":16})"},
};

// Compares text, not parsed values, so key order and the way numbers are written count too. Some
// figures are single-precision values printed in full: the battery's charge is 147744 / 184680 =
// 0.8, shown as 0.800000011920929, and its time to empty is 147744 / 7.5 = 19699.2, shown as
// 19699.19921875.
TEST(OrbelInfo, FixtureMachinesAnswerTheirRecords) {
  for (const Golden& g : kGoldens) {
    const InfoRun run = orbel_info(g.command, g.machine);
    EXPECT_EQ(run.status, 0) << g.machine << " " << g.command;
    EXPECT_EQ(run.out, g.json) << g.machine << " " << g.command;
  }
}

// A process's run time follows the clock, not the fixture; no view shows it.
ordered_json without_run_times(ordered_json value) {
  // Works on a copy and goes down through objects and arrays, so the field is removed at any
  // depth. Erasing by key is valid on objects alone, hence the check; a key that is not there is
  // no error.
  if (value.is_object()) {
    value.erase("run_time");
    // Replaces values and leaves the keys alone, so the loop stays valid; the erase had to come
    // before it.
    for (auto& [key, member] : value.items()) member = without_run_times(member);
  } else if (value.is_array()) {
    for (auto& item : value) item = without_run_times(item);
  }
  return value;
}

// The page's tests read the host's answers from ui/src/test/hostAnswers.json
// (ui/scripts/host-answers.sh writes it); they must be what the host answers
// now, or those tests check the views against answers the host no longer gives.
TEST(OrbelInfo, ThePageTestsHostAnswersAreCurrent) {
  // The path leads from the fixtures folder up to the top of the source tree, so the test needs
  // the sources and not just the build.
  const std::filesystem::path file = std::filesystem::path(ORBEL_FIXTURES) / "../../ui/src/test/hostAnswers.json";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  const auto goldens = ordered_json::parse(in);
  // An empty object would let the loops below pass without checking anything.
  ASSERT_FALSE(goldens.empty());
  for (const auto& [machine, answers] : goldens.items()) {
    for (const auto& [command, answer] : answers.items()) {
      const InfoRun run = orbel_info(command, machine);
      EXPECT_EQ(run.status, 0) << machine << " " << command;
      // Both sides lose their run times, so the stored file may keep the ones from the day it was
      // written.
      EXPECT_EQ(without_run_times(ordered_json::parse(run.out)), without_run_times(answer))
          << machine << " " << command << " changed: run ui/scripts/host-answers.sh <build folder>";
    }
  }
}

TEST(OrbelInfo, FixtureProcessorsAreTheSameInCpuInfoAndAllSysInfo) {
  // The two commands run as separate processes on the same fixture, so equal processor lists mean
  // that they agree on the usage figures as well as on names and order.
  for (const char* machine : {"intel-laptop", "amd-desktop", "bare-container"}) {
    const auto cpu_info = ordered_json::parse(orbel_info("cpu_info", machine).out);
    const auto all = ordered_json::parse(orbel_info("all_sys_info", machine).out);
    // Stops short of nothing: the later lines index by these keys, so read this failure first when
    // several appear.
    EXPECT_EQ(keys_of(all), kSystemReportKeys) << machine;
    EXPECT_EQ(all["cpus"], cpu_info["cpus"]) << machine;
    EXPECT_EQ(all["cpu_count"], all["cpus"].size()) << machine;
    EXPECT_EQ(cpu_info["cpu_count"], cpu_info["cpus"].size()) << machine;
    EXPECT_GT(all["cpus"].size(), 0u) << machine;
    EXPECT_EQ(all["cpus"][0]["name"], "CPU 1") << machine;
    EXPECT_EQ(ordered_json::parse(orbel_info("cpu_count", machine).out), all["cpu_count"]) << machine;
    // Disks of size 0 must be left out of the list, not shown as empty.
    for (const auto& disk : all["disks"]) EXPECT_GT(disk["total_space"].get<std::uint64_t>(), 0u) << machine;
  }
}

TEST(OrbelInfo, ProcessWithANonUtf8DirectoryStillAnswersAllSysInfo) {
  const InfoRun run = orbel_info("all_sys_info", "intel-laptop");
  ASSERT_EQ(run.status, 0) << run.out;
  // A successful parse is part of the test: one raw byte from the directory's name would make the
  // whole answer unreadable to the page.
  const auto all = ordered_json::parse(run.out);  // throws on invalid UTF-8
  bool found = false;
  for (const auto& p : all["processes"]) {
    // The number of fields in a process's record; adding one to the service means changing it
    // here.
    EXPECT_EQ(p.size(), 20u);
    EXPECT_TRUE(p["cmd"].is_array());
    EXPECT_TRUE(p["environ"].is_array());
    if (p["pid"] == 1234) {
      found = true;
      // The three bytes are the UTF-8 form of U+FFFD, which takes the place of what was not valid
      // in the name.
      EXPECT_EQ(p["cwd"], "/home/ana/proyecto-\xEF\xBF\xBD");
    }
  }
  // Without this the test would pass if the process were missing from the answer.
  EXPECT_TRUE(found);
  EXPECT_EQ(orbel_info("processes", "intel-laptop").status, 0);
}

TEST(OrbelInfo, ARootThatIsNoMachineTreeIsRefused) {
  const std::string passwd = "/etc/passwd";
  const orbel::testing::TempTree empty;
  // Four ways of not being a machine: a path that does not exist, a file, a folder with no proc in
  // it, and an empty text, which must not be taken as leave to read this machine.
  for (const std::string& root : {std::string(ORBEL_FIXTURES) + "/no-such-machine", passwd, empty.root().string(), std::string()}) {
    // With errors joined to the output, the exact comparison below covers both streams: the
    // message is there and nothing else is.
    const InfoRun run = orbel::testing::run_orbel_info_with({"hostname", "--root", root}, {.with_errors = true});
    EXPECT_EQ(run.status, 2) << root;
    // One clear line naming the root, nothing on standard output.
    EXPECT_EQ(run.out, "orbel-info: --root '" + root + "' is not a folder with a proc folder in it\n") << root;
  }
}

TEST(OrbelInfo, UnknownNamesAnswerTheNotFoundError) {
  // Names are case-sensitive and have to match in full. With the plug-in named but no command
  // after it, the error quotes an empty name, hence the two spaces in "command  not found".
  const std::pair<const char*, const char*> cases[] = {
      {"CPU_INFO", R"("command CPU_INFO not found")"},
      {"All_sys_info", R"("command All_sys_info not found")"},
      {"cpu_infoo", R"("command cpu_infoo not found")"},
      {"plugin:system-info", R"("command  not found")"},
      {"plugin:system-info|", R"("command  not found")"},
      {"plugin:other|cpu_info", R"("plugin other not found")"},
  };
  for (auto [command, error] : cases) {
    const InfoRun run = orbel_info(command, "bare-container");
    // An error the command answers with exits 1; a wrong use of the program, as in the root test
    // above, exits 2.
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.out, error) << command;
  }
}

// Reads one figure of this machine. The colon makes the key match in full, stoull skips the blanks
// and stops at the unit, and the file counts in units of 1024 bytes: 16318480 becomes 16710123520.
// A key that is not found gives 0.
std::uint64_t meminfo_bytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

// process_list on a small machine: sorted, filtered and windowed on the host.
// Each case: the arguments, then how many processes match and the window's pids.
TEST(OrbelInfo, ProcessListSortsFiltersAndWindows) {
  // The total counts the processes that pass the filter, before the window is cut; the pids are
  // the rows inside the window, in order.
  struct Case {
    const char* args;
    int total;
    std::vector<int> pids;
  };
  // The steps are filter, sort, window. With offset 6 and limit 5 on 8 rows just two are left, 502
  // and 503, and with offset 100000 and the filter "bash" the total is still 1 with no rows. The
  // filter "50" finds 500 to 504 by the start of their pids.
  const Case cases[] = {
      // Processor use, highest first; the idle ones by pid.
      {R"({})", 8, {500, 501, 1, 504, 2, 10, 502, 503}},
      // Ties by pid ascending in either direction.
      {R"({"sort":"memory"})", 8, {500, 501, 504, 1, 502, 503, 2, 10}},
      {R"({"sort":"memory","descending":false})", 8, {2, 10, 502, 503, 1, 504, 500, 501}},
      {R"({"sort":"name","descending":false})", 8, {502, 500, 2, 10, 504, 503, 1, 501}},
      {R"({"sort":"user","descending":false})", 8, {503, 500, 501, 502, 1, 2, 10, 504}},
      {R"({"sort":"pid","descending":false,"limit":3})", 8, {1, 2, 10}},
      // Unknown figures (one reading: no rates; no GPU) are the lowest.
      {R"({"sort":"read_bytes"})", 8, {1, 2, 10, 500, 501, 502, 503, 504}},
      {R"({"sort":"gpu_usage","descending":false,"limit":2})", 8, {1, 2}},
      // The filter: name or whole command line, any case; the user; the start of the pid.
      {R"({"filter":"FIREFOX"})", 2, {500, 501}},
      {R"({"filter":" ana "})", 2, {500, 501}},
      {R"({"filter":"http.SERVER"})", 1, {504}},
      {R"({"filter":"1002"})", 1, {503}},
      {R"({"filter":"50","sort":"pid","descending":false})", 5, {500, 501, 502, 503, 504}},
      {R"({"filter":"nothing like it"})", 0, {}},
      // Windows: inside, across and past the end; a limit clamped to 100.
      {R"({"offset":6,"limit":5})", 8, {502, 503}},
      {R"({"offset":8})", 8, {}},
      {R"({"offset":100000,"filter":"bash"})", 1, {}},
      {R"({"limit":0})", 8, {}},
      {R"({"limit":100000,"sort":"pid"})", 8, {504, 503, 502, 501, 500, 10, 2, 1}},
  };
  for (const Case& c : cases) {
    const InfoRun run = orbel::testing::run_orbel_info("process_list", "process-list", {"--args", c.args});
    // Stops here because an error answer is a plain text without the keys read below.
    ASSERT_EQ(run.status, 0) << c.args << run.out;
    const auto answer = ordered_json::parse(run.out);
    EXPECT_EQ(answer["total"], c.total) << c.args;
    std::vector<int> pids;
    for (const auto& row : answer["rows"]) pids.push_back(row["pid"].get<int>());
    // Compares the sequence, so a wrong order among ties fails just as a wrong set does.
    EXPECT_EQ(pids, c.pids) << c.args;
  }

  // Two whole rows: the keys in their order, the command line at most 200
  // characters, a kernel thread's empty, the user by name.
  const InfoRun two = orbel_info_args("process_list", "process-list", R"({"sort":"memory","limit":2})");
  // Compared as text to fix the layout the page receives. Both processes use 204800000 bytes, so
  // the pid decides which is first. The first command line is cut and ends in an ellipsis; the
  // second fits. Figures that need a second reading are null, not 0.
  EXPECT_EQ(two.out,
      R"j({"total":8,"rows":[{"pid":500,"start_ticks":1000,"name":"firefox","user":"ana","cmd":"/usr/lib/fi)j"
      R"j(refox/firefox --new-window https://example.org/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)j"
      R"j(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa…",")j"
      R"j(cpu_usage":0.46,"gpu_usage":null,"memory":204800000,"read_bytes":null,"written_bytes":null,"nice)j"
      R"j(":0},{"pid":501,"start_ticks":1100,"name":"Web Content","user":"ana","cmd":"/usr/lib/firefox/fire)j"
      R"j(fox -contentproc -childID 1 -isForBrowser","cpu_usage":0.17,"gpu_usage":null,"memory":204800000,)j"
      R"j("read_bytes":null,"written_bytes":null,"nice":0}]})j");

  // The arguments may follow the command without --args: the tree of the machine.
  const InfoRun tree = orbel::testing::run_orbel_info(
      "process_list", "process-list", {R"({"tree":true,"sort":"pid","descending":false,"collapsed":[2]})"});
  ASSERT_EQ(tree.status, 0) << tree.out;
  // Pairs of pid and depth, enough to pin down the shape. Sorting applies among siblings, so 2
  // comes last, after everything under 1, though its pid is lower than theirs.
  std::vector<std::pair<int, int>> rows;
  // Kept in a variable on purpose: a loop straight over a member of the parse result would run on
  // an object already destroyed.
  const auto tree_answer = ordered_json::parse(tree.out);
  for (const auto& row : tree_answer["rows"]) rows.emplace_back(row["pid"], row["depth"]);
  EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 0}, {500, 1}, {501, 2}, {502, 1}, {503, 2}, {504, 1}, {2, 0}}));
  const InfoRun both = orbel::testing::run_orbel_info("process_list", "process-list", {R"({"tree":true,"groups":true})"});
  // A combination that makes no sense is the command's own error, exit 1, since the arguments
  // themselves are well-formed JSON.
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "\"process_list: \\\"tree\\\" and \\\"groups\\\" cannot both be true\"\n");
}

// A desktop's machine by application and as a tree: the groups in their
// order (apps by processor use) with the desktop files' names, and the tree under the user's manager.
TEST(OrbelInfo, ProcessListGroupsAndTreeOfADesktop) {
  // Each row is joined as key, shown name and number of processes. Applications come first, then
  // the single units, and last the two groups that gather the system's processes and the rest.
  const InfoRun groups = orbel::testing::run_orbel_info("process_list", "desktop-apps", {R"({"groups":true})"});
  ASSERT_EQ(groups.status, 0) << groups.out;
  const auto answer = ordered_json::parse(groups.out);
  // Says that the grouping could rely on systemd's units; the fixture is built to have them.
  EXPECT_EQ(answer["systemd"], true);
  std::vector<std::string> rows;
  for (const auto& row : answer["rows"]) {
    rows.push_back(row["group"].get<std::string>() + " " + row["name"].get<std::string>() + " " +
                   std::to_string(row["count"].get<int>()));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"app:firefox Navegador web Firefox 3", "app:org.gnome.Maps Mapas 1",
                                            "app:org.gnome.Terminal Terminal 3", "app:spotify_spotify Spotify 1",
                                            "pipewire.service pipewire.service 1",
                                            "user@1000.service user@1000.service 1",
                                            "system Procesos del sistema 4", "other Otros procesos 1"}));

  // A filtered tree also keeps the ancestors of what it finds, so the place of a match stays
  // visible. The rows carry a flag that tells the two apart.
  const InfoRun tree = orbel::testing::run_orbel_info(
      "process_list", "desktop-apps", {R"({"tree":true,"sort":"pid","descending":false,"filter":"make"})"});
  ASSERT_EQ(tree.status, 0) << tree.out;
  const auto chain = ordered_json::parse(tree.out);
  std::vector<std::string> path;
  for (const auto& row : chain["rows"]) {
    // Written as pid@depth, with a question mark for a row that is there merely as an ancestor:
    // 1202@4 is the match and the four above it lead to it.
    path.push_back(std::to_string(row["pid"].get<int>()) + (row["match"].get<bool>() ? "" : "?") + "@" +
                   std::to_string(row["depth"].get<int>()));
  }
  EXPECT_EQ(path, (std::vector<std::string>{"1?@0", "1000?@1", "1200?@2", "1201?@3", "1202@4"}));
  // Row 4 is the match itself; its raised nice value must survive the filtering.
  EXPECT_EQ(chain["rows"][4]["nice"], 10);
}

// One process's details name its application as the applications view does.
TEST(OrbelInfo, ProcessDetailsNameTheApplicationByItsDesktopFile) {
  // A process is named by pid and start time together, since the system can give a pid out again
  // once its process has ended.
  const InfoRun run =
      orbel::testing::run_orbel_info("process_details", "desktop-apps", {R"({"pid":1100,"start_ticks":11000})"});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto answer = ordered_json::parse(run.out);
  EXPECT_EQ(answer["application"]["name"], "Navegador web Firefox");
  // The name shown comes from the desktop file, while the unit keeps its full systemd name.
  EXPECT_EQ(answer["application"]["unit"], "app-gnome-firefox-4242.scope");
}

TEST(OrbelInfo, ArgsGoToTheCommand) {
  // The fixture has more than one process, so a single row shows that the argument arrived.
  const InfoRun one = orbel_info_args("top_processes", "intel-laptop", R"({"count":1})");
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(ordered_json::parse(one.out).size(), 1u);

  // Valid JSON with a value of the wrong type passes the program's own check and is refused by the
  // command, so it exits 1 with the error as its answer on standard output.
  const InfoRun wrong = orbel_info_args("top_processes", "intel-laptop", R"({"count":"one"})");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, R"("top_processes: \"count\" must be a whole number")");

  // Anything but a JSON object is a usage error, said on standard error.
  for (const char* bad : {"{", "[1,2]", "5", "\"count\"", ""}) {
    // Errors are captured here because the complaint goes to standard error. The empty text counts
    // as bad JSON, not as having no arguments.
    const InfoRun run = orbel::testing::run_orbel_info_with({"top_processes", "--args", bad}, {.with_errors = true});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(run.out.starts_with("orbel-info: --args needs a JSON object")) << bad << ": " << run.out;
  }
}

// The arguments may follow the command without --args: one process's
// details, and a priority refused.
TEST(OrbelInfo, ArgsMayFollowTheCommand) {
  // Finds the start time of this very process, which process_details needs next to the pid.
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold blanks or parentheses, so counting
  // starts after the last closing one; adding 2 skips it and the blank that follows.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // The first field read is number 3, and the loop ends with number 22, the start time, in the
  // variable. The bound is tested before reading, so field 23 does not overwrite it.
  for (int i = 3; i <= 22 && fields >> field; ++i) {}
  // The closing brace is left off here and added in the call below.
  const std::string args = R"({"pid":)" + std::to_string(getpid()) + R"(,"start_ticks":)" + field;
  InfoRun details = orbel::testing::run_orbel_info_with({"process_details", args + "}"});
  ASSERT_EQ(details.status, 0) << details.out;
  const auto answer = ordered_json::parse(details.out);
  EXPECT_EQ(answer["pid"], getpid());
  // Compared with what the system tells this process about itself, so the answer is checked
  // against a live source and not a fixture.
  EXPECT_EQ(answer["parent"]["pid"], getppid());
  EXPECT_EQ(answer["exe"], std::filesystem::read_symlink("/proc/self/exe").string());

  // PID 1 is the system's: refused, whatever its start.
  InfoRun priority = orbel::testing::run_orbel_info_with({"set_priority", R"({"pid":1,"start_ticks":0,"nice":5})"});
  // Refused by the command, not by the program's option check, hence 1 and not 2.
  EXPECT_EQ(priority.status, 1);
  EXPECT_EQ(priority.out, "\"Este proceso es del sistema y no se puede cambiar su prioridad\"\n");

  // The text opens like an object but does not parse; the message differs from that for --args, so
  // the user can tell which argument was meant.
  InfoRun bad = orbel::testing::run_orbel_info_with({"process_details", "{1"}, {.with_errors = true});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.starts_with("orbel-info: the arguments after the command must be a JSON object")) << bad.out;
}

// Checks the answer against what the kernel tells this test directly. It sticks to figures that
// hold still between the two readings, such as total memory; for memory in use only the upper
// bound is tested.
TEST(OrbelInfo, ThisMachineIsAnsweredAsItIs) {
  const InfoRun run = orbel_info("all_sys_info");
  ASSERT_EQ(run.status, 0);
  const auto all = ordered_json::parse(run.out);
  EXPECT_EQ(keys_of(all), kSystemReportKeys);
  EXPECT_EQ(all["cpu_count"], all["cpus"].size());
  // Counts the processors that are online, which can be fewer than the machine has.
  EXPECT_EQ(all["cpus"].size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(all["total_memory"], meminfo_bytes("MemTotal"));
  EXPECT_EQ(all["total_swap"], meminfo_bytes("SwapTotal"));
  EXPECT_LE(all["used_memory"].get<std::uint64_t>(), all["total_memory"].get<std::uint64_t>());
  // This test process was running when orbel-info took its snapshot.
  bool found_self = false;
  // Once true it stays true; the loop just runs on to the end.
  for (const auto& p : all["processes"]) found_self = found_self || p["pid"] == getpid();
  EXPECT_TRUE(found_self);
  // A list with this process alone would mean that the others were not read.
  EXPECT_GT(all["processes"].size(), 1u);
}

TEST(OrbelInfo, EveryCommandAnswersOnThisMachine) {
  // The plug-in's commands all answer success, but those about one process
  // ("end_process", "set_priority", "process_details"), which without a pid
  // answer that; the program's own may answer their error (a machine without
  // temperature sensors), never anything else.
  for (const std::string_view name : orbel::SystemInfoService::command_names()) {
    const InfoRun run = orbel_info(std::string(name));
    if (name == "end_process" || name == "set_priority" || name == "process_details") {
      // These three act on one process and must refuse to guess which; the loop calls them without
      // arguments, so nothing on this machine is ended or changed.
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, "\"" + std::string(name) + R"(: \"pid\" must be a whole number")") << name;
      continue;
    }
    EXPECT_EQ(run.status, 0) << name << ": " << run.out;
    // accept checks the syntax and returns a bool, where parse would throw and end the loop at the
    // first bad answer.
    EXPECT_TRUE(ordered_json::accept(run.out)) << name;
  }
  for (const std::string_view name : orbel::CommandRouter::command_names()) {
    const InfoRun run = orbel_info(std::string(name));
    // Either result is allowed since it depends on the hardware; an exit of 2, a crash or text
    // that is not JSON still fails.
    EXPECT_TRUE(run.status == 0 || run.status == 1) << name << ": " << run.out;
    EXPECT_TRUE(ordered_json::accept(run.out)) << name;
  }
  // The services' list answers with or without systemd here; the two about
  // one unit need its name first.
  for (const std::string_view name : orbel::ServicesPlugin::command_names()) {
    // The services belong to a plug-in of their own and are reached by the full plug-in form of
    // the name.
    const InfoRun run = orbel_info("plugin:services|" + std::string(name));
    if (name == "units") {
      EXPECT_EQ(run.status, 0) << run.out;
      // The key must be there with systemd or without it; its value is left open, as it differs
      // between machines.
      EXPECT_TRUE(ordered_json::parse(run.out).contains("available")) << run.out;
      continue;
    }
    // Stops at the missing name, before any unit could be touched.
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.out, "\"" + std::string(name) + R"(: \"unit\" must be a text")") << name;
  }
}

}  // namespace
