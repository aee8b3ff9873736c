// One process's details: read from a fixture tree (every figure and where it
// comes from), from the test's own child (links and descriptors), from PID 1
// as another user (what may not be read is null), past a stuck read (null,
// on time); and the answer's bounds.
#include "process_details_reader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "command_args_json.h"
#include "linux_machine.h"
#include "read_lane.h"
#include "read_stall.h"
#include "system_info_service.h"
#include "../support/children.h"
#include "../support/eventually.h"
#include "../support/orbel_info_run.h"
#include "../support/temp_tree.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ordered_json = nlohmann::ordered_json;

TEST(ProcessDetails, ApplicationIsTheLastUnitOfTheCgroup) {
  struct Case {
    const char* text;
    const char* unit;  // nullptr: none
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-4242.scope\n",
       "app-gnome-firefox-4242.scope"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/"
       "vte-spawn-1a2b.scope/tab\n",
       "vte-spawn-1a2b.scope"},
      {"0::/system.slice/cron.service\n", "cron.service"},
      {"0::/init.scope\n", "init.scope"},
      // Both trees: whichever holds the unit, as the applications view groups it.
      {"12:cpu,cpuacct:/x\n1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n0::/\n", "session-2.scope"},
      {"1:name=systemd:/\n0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-1.scope\n",
       "app-gnome-x-1.scope"},
      {"12:cpu,cpuacct:/x\n1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n", "session-2.scope"},
      {"0::/\n", nullptr},
      {"0::/docker/4f1e2a\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto app = application_of_cgroup(c.text);
    if (c.unit == nullptr) {
      EXPECT_FALSE(app) << c.text;
      continue;
    }
    ASSERT_TRUE(app) << c.text;
    EXPECT_EQ(app->unit, c.unit);
    EXPECT_EQ(app->name, c.unit);
  }
}

TEST(ProcessDetails, FileKindsFromTheLink) {
  struct Case {
    const char* target;
    OpenFileKind kind;
  };
  const Case cases[] = {
      {"socket:[81234]", OpenFileKind::Socket}, {"pipe:[5512]", OpenFileKind::Pipe},
      {"anon_inode:[eventfd]", OpenFileKind::Anon}, {"anon_inode:inotify", OpenFileKind::Anon},
      {"/dev/pts/3", OpenFileKind::Device},     {"/dev/dri/renderD128", OpenFileKind::Device},
      {"/home/ana/notes.txt", OpenFileKind::File}, {"/memfd:wayland (deleted)", OpenFileKind::File},
      {"net:[4026531840]", OpenFileKind::Other}, {"", OpenFileKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(open_file_kind(c.target), c.kind) << c.target;
}

// A process as a fixture /proc shows it: every figure from its own file.
TEST(ProcessDetails, ReadsEachFigureFromItsFile) {
  testing::TempTree tree;
  tree.write("proc/stat", "cpu  1 2 3 4 5 6 7 8 0 0\nbtime 1700000000\n");
  // starttime 360000 ticks: 3,600 s after boot; nice -5, 3 threads.
  tree.write("proc/4242/stat",
             "4242 (a very long name) S 17 4242 4242 0 -1 4194560 100 0 0 0 250 50 0 0 25 -5 3 0 360000 "
             "104857600 2560 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  tree.write("proc/17/stat", "17 (systemd) S 1 17 17 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0 0\n");
  tree.write("proc/4242/status",
             "Name:\ta very long nam\nUid:\t1000\t1000\t1000\t1000\nGid:\t1001\t1001\t1001\t1001\n"
             "VmRSS:\t   20480 kB\nRssFile:\t    4096 kB\nRssShmem:\t     512 kB\nVmSwap:\t     128 kB\nThreads:\t4\n");
  tree.write("proc/4242/cmdline", std::string("/usr/bin/a very long name\0--flag\0x y\0", 37));
  tree.write("proc/4242/io",
             "rchar: 9000\nwchar: 8000\nsyscr: 1\nsyscw: 1\nread_bytes: 4096\nwrite_bytes: 12288\n"
             "cancelled_write_bytes: 4096\n");
  tree.write("proc/4242/cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-x-1.scope\n");
  tree.write("proc/4242/environ", "SECRET=never-read");
  tree.write("etc/passwd", "root:x:0:0::/root:/bin/sh\nana:x:1000:1000::/home/ana:/bin/sh\n");
  tree.write("etc/group", "root:x:0:\nstaff:x:1001:ana\n");
  ProcessDetailsOptions options;
  options.now_seconds = [] { return std::uint64_t{1700003700}; };
  options.clock_ticks = 100;
  options.page_size = 4096;
  ProcessDetailsReader reader(tree.roots(), options);

  EXPECT_FALSE(reader.read({4242, 360001, false, true})) << "another start is another process";
  EXPECT_FALSE(reader.read({4243, 360000, false, true}));
  const auto d = reader.read({4242, 360000, true, true});
  ASSERT_TRUE(d);
  const auto answer = json::parse(process_details_json(*d));
  EXPECT_EQ(answer["name"], "a very long name");
  EXPECT_EQ(answer["cmd"], "/usr/bin/a very long name --flag x y");
  EXPECT_EQ(answer["user"], "ana");
  EXPECT_EQ(answer["group"], "staff");
  EXPECT_EQ(answer["start_time"], 1700003600u);
  EXPECT_EQ(answer["run_time"], 100u);
  EXPECT_EQ(answer["state"], "Sleep");
  EXPECT_EQ(answer["parent"], (json{{"pid", 17}, {"name", "systemd"}}));
  EXPECT_EQ(answer["threads"], 4);
  EXPECT_EQ(answer["nice"], -5);
  EXPECT_EQ(answer["memory"], (json{{"resident", 20480 * 1024}, {"file", 4096 * 1024}, {"shared", 512 * 1024},
                                    {"swapped", 128 * 1024}}));
  EXPECT_EQ(answer["disk"], (json{{"read", 4096}, {"written", 8192}}));
  EXPECT_EQ(answer["application"], (json{{"name", "app-gnome-x-1.scope"}, {"unit", "app-gnome-x-1.scope"}}));
  // A tree's files are not links and it has no descriptors folder.
  EXPECT_TRUE(answer["exe"].is_null());
  EXPECT_TRUE(answer["open_files"].is_null());
  EXPECT_TRUE(answer["files"].is_null());
  EXPECT_EQ(answer.dump().find("never-read"), std::string::npos);

  // Without a status (unreadable) the resident memory comes from stat.
  fs::remove(tree / "proc/4242/status");
  const auto bare = reader.read({4242, 360000, false, true});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->resident, 2560u * 4096u);
  EXPECT_EQ(bare->threads, 3u);
  EXPECT_FALSE(bare->user);
  EXPECT_FALSE(bare->file_memory);
}

// A FIFO, an endless file, a folder or a link loop in place of one of the
// process's files: that figure is null, the answer still comes, on time.
TEST(ProcessDetails, AHostileFileLeavesItsFigureNull) {
  for (const char* file : {"status", "cmdline", "io", "cgroup", "fd", "exe", "stat"}) {
    for (const testing::Hostile kind : testing::kHostileKinds) {
      testing::TempTree tree;
      tree.write("proc/stat", "btime 1700000000\n");
      tree.write("proc/50/stat", "50 (sh) S 1 50 50 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 900 0 10 0\n");
      tree.write("proc/50/status", "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nThreads:\t1\n");
      tree.write("proc/50/cmdline", std::string("sh\0", 3));
      tree.write("proc/50/io", "read_bytes: 1\nwrite_bytes: 2\n");
      tree.write("proc/50/cgroup", "0::/system.slice/a.service\n");
      tree.put(kind, std::string("proc/50/") + file);
      // None of these blocks: the whole answer is given long enough for every
      // other file to be read on a busy machine, and must come well within it.
      ProcessDetailsOptions patient;
      patient.deadline = std::chrono::seconds(2);
      ProcessDetailsReader reader(tree.roots(), patient);
      const auto start = std::chrono::steady_clock::now();
      const auto d = reader.read({50, 900, true, true});
      // A FIFO or an endless file would hold it until the deadline.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << file;
      if (std::string_view(file) == "stat") {
        EXPECT_FALSE(d) << testing::name_of(kind) << ": without its stat there is no process to tell apart";
        continue;
      }
      ASSERT_TRUE(d) << file << ", " << testing::name_of(kind);
      EXPECT_LT(process_details_json(*d).size(), kAnswerBytes);
      const std::string_view f = file;
      const char* how = testing::name_of(kind);
      EXPECT_EQ(f != "status", d->user.has_value()) << file << ", " << how;
      EXPECT_EQ(f != "cmdline", d->cmd == std::optional<std::string>("sh")) << file << ", " << how;
      EXPECT_EQ(f != "io", d->disk_read.has_value()) << file << ", " << how;
      EXPECT_EQ(f != "cgroup", d->application.has_value()) << file << ", " << how;
    }
  }
}

// The video memory of the process's own DRM clients, each counted once
// however many descriptors share it, as the GPU column reads it.
TEST(ProcessDetails, GpuMemoryFromTheProcesssDrmFiles) {
  const fs::path tree = fs::path(ORBEL_FIXTURES) / "gpu-processes";
  ProcessDetailsReader reader(MachineRoots::under(tree));
  struct Case {
    std::uint32_t pid;
    std::optional<std::uint64_t> memory;
  };
  // 1200: amdgpu, two clients on three descriptors; 1300: i915, system
  // memory only; 1500: no DRM file.
  for (const Case& c : {Case{1200, 1409286144}, Case{1300, std::nullopt}, Case{1500, std::nullopt}}) {
    std::string keep;
    const auto st = testing::proc_stat_of((tree / "proc" / std::to_string(c.pid) / "stat").string(), keep);
    ASSERT_TRUE(st) << c.pid;
    const auto d = reader.read({c.pid, st->starttime, true, true});
    ASSERT_TRUE(d) << c.pid;
    EXPECT_EQ(d->gpu_memory, c.memory) << c.pid;
    if (c.pid == 1200) {
      ASSERT_TRUE(d->files);
      EXPECT_EQ(d->files->size(), 3u);
      for (const OpenFile& f : *d->files) EXPECT_EQ(f.kind, OpenFileKind::Device) << f.target;
      // Known to the caller (the latest frame): not read.
      EXPECT_FALSE(reader.read({c.pid, st->starttime, false, false})->gpu_memory);
    }
  }
}

// A child that holds a pipe, a socket and a file, in a folder of its own.
TEST(ProcessDetails, ReadsTheLinksAndDescriptorsOfAChild) {
  testing::TempTree dir;
  const fs::path file = dir / "notes.txt";
  dir.write("notes.txt", "x");
  const fs::path cwd = fs::canonical(dir.root());
  testing::Child child(2, [&] {
    int p[2], s[2];
    (void)!::pipe(p);
    (void)!::socketpair(AF_UNIX, SOCK_STREAM, 0, s);
    (void)!::open(file.c_str(), O_RDONLY);
    (void)!::chdir(cwd.c_str());
  });
  ProcessDetailsReader reader(MachineRoots{});
  const auto d = reader.read({child.pid(), child.start_ticks(), true, true});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->exe, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(d->cwd, cwd.string());
  EXPECT_EQ(d->threads, 2u);
  EXPECT_EQ(d->parent_pid, static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(d->files);
  EXPECT_EQ(d->open_files, d->files->size());
  bool pipe = false, socket = false, opened = false;
  for (const OpenFile& f : *d->files) {
    pipe = pipe || f.kind == OpenFileKind::Pipe;
    socket = socket || f.kind == OpenFileKind::Socket;
    opened = opened || (f.kind == OpenFileKind::File && f.target == fs::canonical(file).string());
  }
  EXPECT_TRUE(pipe);
  EXPECT_TRUE(socket);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(d->disk_read && d->disk_written);
  EXPECT_TRUE(d->user && d->group);
  EXPECT_EQ(d->nice, 0);
  EXPECT_GT(d->resident, 0u);

  // Without "files" the descriptors are counted, not listed.
  const auto counted = reader.read({child.pid(), child.start_ticks(), false, true});
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->open_files, d->open_files);
  EXPECT_FALSE(counted->files);
  EXPECT_EQ(json::parse(process_details_json(*counted)).count("files"), 0u);
}

// As another user, through orbel-info: PID 1's links, descriptors and
// transfers are not this user's to read; the rest is answered, no error.
TEST(ProcessDetails, AnotherUsersProcessIsPartlyNull) {
  std::string keep;
  const auto init = testing::proc_stat_of("/proc/1/stat", keep);
  ASSERT_TRUE(init);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take on another user to read PID 1 as";
  const std::string args = R"({"pid":1,"start_ticks":)" + std::to_string(init->starttime) + R"(,"files":true})";
  const auto run = testing::run_orbel_info_with({"process_details", "--args", args}, {.user = testing::kOtherUser});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto answer = json::parse(run.out);
  EXPECT_EQ(answer["pid"], 1);
  for (const char* key : {"exe", "cwd", "open_files", "files"}) EXPECT_TRUE(answer[key].is_null()) << key;
  EXPECT_TRUE(answer["disk"]["read"].is_null());
  EXPECT_TRUE(answer["user"].is_string());
  EXPECT_TRUE(answer["cmd"].is_string());
  EXPECT_TRUE(answer["threads"].is_number());
  EXPECT_GT(answer["memory"]["resident"].get<std::uint64_t>(), 0u);
}

// A command line that does not come back leaves it null, on time.
TEST(ProcessDetails, AStuckFileIsNullWithinTheDeadline) {
  testing::Child child;
  ProcessDetailsReader reader(MachineRoots{});
  const std::string pattern = "/proc/" + std::to_string(child.pid()) + "/cmdline";
  stall_machine_reads(pattern, std::chrono::milliseconds(4000));
  const auto start = std::chrono::steady_clock::now();
  const auto d = reader.read({child.pid(), child.start_ticks(), true, true});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->cmd);
  // Short of the stall by far: the deadline, and a second and more for a busy machine.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  // What was read after the stuck file still answers, as far as the deadline lets it.
  EXPECT_TRUE(d->user);
  // The stalled read gives its lane thread back.
  EXPECT_TRUE(testing::eventually([] { return machine_reads_stalling() == 0; }, std::chrono::seconds(15)));
  stall_machine_reads("", std::chrono::milliseconds(0));
  EXPECT_TRUE(testing::eventually([] { return ReadLane::shared().busy() == 0; }));
}

TEST(ProcessDetails, TheAnswerStaysUnder16KiB) {
  ProcessDetails d;
  d.pid = 7;
  d.name = "x";
  d.cmd = std::string(20000, 'a');
  // Every text as long as a hostile machine makes it, each character six
  // bytes once escaped.
  const std::string hostile(5000, '\x01');
  d.exe = d.cwd = d.user = d.group = hostile;
  d.name = d.parent_name = hostile;
  d.parent_pid = 1;
  d.application = ProcessApplication{hostile, hostile, nullptr};
  d.files_asked = true;
  d.files.emplace();
  for (std::uint32_t fd = 0; fd < 1000; ++fd) d.files->push_back({fd, OpenFileKind::File, fd == 0 ? hostile : std::string(200, 'f')});
  d.open_files = 1500;
  const std::string text = process_details_json(d);
  EXPECT_LT(text.size(), kAnswerBytes);
  const auto answer = json::parse(text);
  const std::string cmd = answer["cmd"];
  EXPECT_TRUE(cmd.ends_with("…"));
  EXPECT_EQ(answer["files"].size() + answer["files_more"].get<std::size_t>(), 1500u);

  // A long line alone is cut at 8,000 characters, the last one "…".
  ProcessDetails plain;
  plain.cmd = std::string(8000, 'b');
  EXPECT_EQ(json::parse(process_details_json(plain))["cmd"], std::string(8000, 'b'));
  plain.cmd = std::string(9000, 'b');
  EXPECT_EQ(json::parse(process_details_json(plain))["cmd"], std::string(7999, 'b') + "…");
}

TEST(ProcessDetails, TheCommandAnswersTheObjectOrTheText) {
  SystemInfoService service(std::make_unique<LinuxMachine>(MachineRoots{}, std::nullopt), SnapshotStart::OnDemand);
  auto ask = [&service](const json& args) {
    CommandAnswer answer;
    service.handle("process_details", command_args_from_json(args), [&answer](CommandAnswer a) { answer = std::move(a); });
    return answer;
  };
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", R"("process_details: \"pid\" must be a whole number")"},
      {R"({"pid":-1,"start_ticks":1})", R"("process_details: \"pid\" must be a whole number")"},
      {R"({"pid":1})", R"("process_details: \"start_ticks\" must be a whole number")"},
      {R"({"pid":1,"start_ticks":1,"files":"yes"})", R"("process_details: \"files\" must be true or false")"},
      {R"({"pid":99999999999,"start_ticks":1})", R"("El proceso ya terminó")"},
  };
  for (const Case& c : cases) {
    const CommandAnswer answer = ask(json::parse(c.args));
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.json, c.error) << c.args;
  }
  testing::Child child;
  EXPECT_EQ(ask(json{{"pid", child.pid()}, {"start_ticks", child.start_ticks() + 1}}).json, R"("El proceso ya terminó")");
  const CommandAnswer answer = ask(json{{"pid", child.pid()}, {"start_ticks", child.start_ticks()}, {"files", true}});
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto value = ordered_json::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "start_ticks", "name", "cmd", "exe", "cwd", "user", "group",
                                            "start_time", "run_time", "state", "parent", "threads", "nice", "memory",
                                            "disk", "gpu_memory", "open_files", "files", "files_more", "application"}));
  child.end();
  EXPECT_EQ(ask(json{{"pid", child.pid()}, {"start_ticks", 1}}).json, R"("El proceso ya terminó")");
}

}  // namespace
}  // namespace orbel
