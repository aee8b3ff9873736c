// "process_list" as a tree and by application: order, depth, collapse,
// reparenting, the filter's ancestors, lying parents, windows and the bound;
// the applications from fixture cgroups and desktop files; storage rates.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/machine_watch.h"
#include "../support/temp_tree.h"
#include "collector.h"
#include "command_args_json.h"
#include "linux_machine.h"
#include "local_machine.h"
#include "process_groups.h"
#include "process_list.h"
#include "system_info_service.h"

// The fixture's processes leave their trailing fields to the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orbel {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::uint64_t kNow = 1765000000;  // MovedClock's start, seconds

// The member order matters, since the tables below fill it by position and leave the tail to the
// defaults. A row such as {1, 0, "systemd", 300} sets pid, parent, name and pages, and gets no
// cgroup, nice 0 and an age of 1,000 s.
struct Proc {
  std::uint32_t pid;
  std::uint32_t ppid;
  std::string comm;
  std::uint64_t rss = 0;  // pages
  std::string cgroup;     // the file's text; empty: none
  // Chooses the flags field in the stat file, and leaves out the status and cmdline files, so such
  // a process has no uid or command line to read.
  bool kernel = false;
  int nice = 0;
  // Must not exceed 100,000, the machine's uptime: the start time is an unsigned subtraction and
  // would wrap.
  std::uint64_t age = 1000;  // seconds since it started
};

// A machine booted 100,000 s before the clock's start, of these processes.
void write_machine(const testing::TempTree& tree, const std::vector<Proc>& procs) {
  // btime is 1765000000 - 100000 = 1764900000. It has to agree with the uptime written next, or
  // the boot time would differ by the source it is taken from.
  tree.write("proc/stat", "cpu  100 0 100 1000 0 0 0 0 0 0\ncpu0 100 0 100 1000 0 0 0 0 0 0\nbtime " +
                              std::to_string(kNow - 100000) + "\n");
  tree.write("proc/uptime", "100000.00 100000.00\n");
  // Uid 1000, which the status files below carry, resolves to "ana"; the expected rows name that
  // user.
  tree.write("etc/passwd", "root:x:0:0::/root:/bin/sh\nana:x:1000:1000::/home/ana:/bin/sh\n");
  for (const Proc& p : procs) {
    const std::string dir = "proc/" + std::to_string(p.pid) + "/";
    // Start times count from boot at 100 ticks a second: the default age gives (100000 - 1000) *
    // 100 = 9,900,000, the start_ticks expected in the full row below. An age of 1 gives
    // 9,999,900.
    const std::uint64_t start_ticks = (100000 - p.age) * 100;
    // The fields stand in the kernel's fixed order, so a value added or dropped here shifts those
    // after it. The name goes in parentheses because it may hold spaces, as "Web Content" does.
    // The CPU times are zero, which is why the expected rows show a cpu_usage of 0.0.
    tree.write(dir + "stat", std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) + " 1 1 0 -1 " +
                                 (p.kernel ? "69238880" : "4194560") + " 0 0 0 0 0 0 0 0 20 " +
                                 std::to_string(p.nice) + " 1 0 " + std::to_string(start_ticks) + " 1000 " +
                                 std::to_string(p.rss) + " 0 0 0 0\n");
    if (!p.kernel) {
      tree.write(dir + "status", "Uid:\t1000\t1000\t1000\t1000\n");
      // Arguments in a cmdline file end in a NUL; adding the character to the string, not to a
      // literal, keeps it inside the string's length.
      tree.write(dir + "cmdline", p.comm + '\0');
    }
    // Without the file, reading the cgroup fails, which is a different case from a file that says
    // "0::/".
    if (!p.cgroup.empty()) tree.write(dir + "cgroup", p.cgroup);
  }
}

// A machine on a clock the test moves, asked as the page asks.
struct Asker {
  // The provider and the collector get the same clock, so one advance moves the time of both and
  // rates are divided by the interval the test chose.
  explicit Asker(const testing::TempTree& tree) {
    CollectorSources s;
    s.machine = make_machine_provider(tree.roots(), std::nullopt, clock.clock());
    s.machine_roots = tree.roots();
    service = std::make_unique<SystemInfoService>(std::make_shared<Collector>(std::move(s), clock.clock()));
  }
  // The callback fills a local by reference, so this relies on handle() answering before it
  // returns. An answer that came later would write to a dead variable, and the caller would have
  // got a default one.
  CommandAnswer answer(const json& args) {
    CommandAnswer got;
    service->handle("process_list", command_args_from_json(args), [&got](CommandAnswer a) { got = std::move(a); });
    return got;
  }
  // Adds two checks to each question: it was accepted, and its text is below kAnswerBytes. They
  // are EXPECTs because gtest's ASSERTs cannot be used in a function that returns a value; after a
  // refusal the caller gets a null json.
  json ask(const json& args) {
    const CommandAnswer got = answer(args);
    EXPECT_TRUE(got.ok) << got.json;
    EXPECT_LT(got.json.size(), kAnswerBytes) << args.dump();
    return got.ok ? json::parse(got.json) : json();
  }
  // Declared before the service so that it is destroyed after it, since the service was built on
  // this clock.
  testing::MovedClock clock;
  std::unique_ptr<SystemInfoService> service;
};

// Each row as "pid/depth/children", "+" when collapsed, "?" when kept only
// for a match below it.
std::string shape(const json& answer) {
  std::string out;
  for (const json& r : answer["rows"]) {
    if (!out.empty()) out += ' ';
    // Firefox with its two children, two levels below PID 1, gives "101/2/2", and "101/2/2+" once
    // collapsed.
    out += std::to_string(r["pid"].get<int>()) + "/" + std::to_string(r["depth"].get<int>()) + "/" +
           std::to_string(r["children"].get<int>());
    if (r["collapsed"].get<bool>()) out += "+";
    if (!r["match"].get<bool>()) out += "?";
  }
  return out;
}

// A desktop's processes, a gone parent, a lying table (a cycle, a process its
// own parent) and the kernel's threads.
std::vector<Proc> tree_machine() {
  // Eleven processes. Parent 4242 is not in the table, 300 and 301 name each other, and 400 names
  // itself. The memory figures are chosen so that 102 and 103 tie, and so that 300 comes before
  // 301.
  return {
      {1, 0, "systemd", 300},       {2, 0, "kthreadd", 0, "", true}, {10, 2, "kworker/0:1", 0, "", true},
      {100, 1, "gnome-shell", 900}, {101, 100, "firefox", 800},      {102, 101, "Web Content", 500},
      {103, 101, "Web Content", 500}, {200, 4242, "orphan", 50},     {300, 301, "loopa", 40},
      {301, 300, "loopb", 30},      {400, 400, "selfish", 20, "", false, -5},
  };
}

TEST(ProcessTree, OrderDepthCollapseFilterAndWindow) {
  const testing::TempTree tree;
  write_machine(tree, tree_machine());
  Asker m(tree);
  // The total counts the visible rows before the window is cut, so it differs from the number of
  // rows listed whenever an offset or a limit applies.
  struct Case {
    const char* args;
    int total;
    const char* rows;
  };
  // PID 1 has four children here: 100, plus 200, 300 and 400, whose own links lead nowhere.
  // Collapsing 101 hides 102 and 103, so 11 rows become 9; collapsing 100 hides three, leaving 8.
  // Under a filter the children count covers the kept ones alone: with "web" PID 1 shows 1 child,
  // not 4.
  const Case cases[] = {
      // Siblings by memory, ties by pid; the orphan, the cycle and the
      // self-parented under PID 1; kthreadd a root of its own.
      {R"({"tree":true,"sort":"memory"})", 11,
       "1/0/4 100/1/1 101/2/2 102/3/0 103/3/0 200/1/0 300/1/1 301/2/0 400/1/0 2/0/1 10/1/0"},
      {R"({"tree":true,"sort":"pid","descending":false})", 11,
       "1/0/4 100/1/1 101/2/2 102/3/0 103/3/0 200/1/0 300/1/1 301/2/0 400/1/0 2/0/1 10/1/0"},
      {R"({"tree":true,"sort":"pid"})", 11,
       "2/0/1 10/1/0 1/0/4 400/1/0 300/1/1 301/2/0 200/1/0 100/1/1 101/2/2 103/3/0 102/3/0"},
      // Collapsed: the row stays, its subtree goes; a childless one changes nothing.
      {R"({"tree":true,"sort":"memory","collapsed":[101,103]})", 9,
       "1/0/4 100/1/1 101/2/2+ 200/1/0 300/1/1 301/2/0 400/1/0 2/0/1 10/1/0"},
      {R"({"tree":true,"sort":"memory","collapsed":[1,2]})", 2, "1/0/4+ 2/0/1+"},
      // The filter keeps each match's ancestors, marked.
      {R"({"tree":true,"sort":"memory","filter":"web"})", 5, "1/0/1? 100/1/1? 101/2/2? 102/3/0 103/3/0"},
      {R"({"tree":true,"sort":"memory","filter":"LOOPB"})", 3, "1/0/1? 300/1/1? 301/2/0"},
      {R"({"tree":true,"sort":"memory","filter":"firefox"})", 3, "1/0/1? 100/1/1? 101/2/0"},
      {R"({"tree":true,"filter":"nothing like it"})", 0, ""},
      // Windows of the visible rows.
      {R"({"tree":true,"sort":"memory","offset":3,"limit":2})", 11, "102/3/0 103/3/0"},
      {R"({"tree":true,"sort":"memory","offset":11})", 11, ""},
      {R"({"tree":true,"sort":"memory","collapsed":[100],"offset":1,"limit":3})", 8, "100/1/1+ 200/1/0 300/1/1"},
  };
  // The same service answers the whole table without the clock moving, so a collapsed list or
  // filter from one question must not leak into the next.
  for (const Case& c : cases) {
    const json answer = m.ask(json::parse(c.args));
    EXPECT_EQ(answer["total"], c.total) << c.args;
    EXPECT_EQ(shape(answer), c.rows) << c.args;
  }

  // A collapsed row sums itself and everything below it; nice and storage
  // rates on every row (none yet: one reading).
  const json one = m.ask(json::parse(R"({"tree":true,"sort":"memory","collapsed":[101],"offset":2,"limit":1})"));
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Compared as text, so the order of the keys and the nulls are checked as well as the values.
  // The row's own memory is 800 pages; its subtree has 800 + 500 + 500 = 1800 pages over 3
  // processes.
  EXPECT_EQ(one["rows"][0].dump(),
            R"({"pid":101,"start_ticks":9900000,"name":"firefox","user":"ana","cmd":"firefox","cpu_usage":0.0,)"
            R"("gpu_usage":null,"memory":)" + std::to_string(800 * page) +
                R"(,"read_bytes":null,"written_bytes":null,"nice":0,"depth":2,"children":2,"collapsed":true,)"
                R"("match":true,"subtree":{"count":3,"cpu_usage":0.0,"gpu_usage":null,"memory":)" +
                std::to_string(1800 * page) + R"(,"read_bytes":null,"written_bytes":null}})");
  // A flat answer carries the nice value but none of the tree's keys, so the presence of "depth"
  // tells the two kinds of row apart.
  const json flat = m.ask(json::parse(R"({"sort":"pid","descending":false,"filter":"selfish"})"));
  EXPECT_EQ(flat["rows"][0]["nice"], -5);
  EXPECT_FALSE(flat["rows"][0].contains("depth"));
}

TEST(ProcessTree, BadArgumentsAreNamed) {
  const testing::TempTree tree;
  write_machine(tree, tree_machine());
  Asker m(tree);
  // The loop runs from 0 to 10,000 inclusive, giving 10,001 entries. They are valid numbers, so
  // the length alone gets the list refused, with the same message as a wrong type.
  const std::string many = "[" + [] {
    std::string s;
    for (int i = 0; i <= 10'000; ++i) s += (i ? ",1" : "1");
    return s;
  }() + "]";
  // An error is itself a JSON text, so the expected strings include its outer quotes and the
  // escaped quotes around the argument's name.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"tree":1})", R"("process_list: \"tree\" must be true or false")"},
      {R"({"groups":"yes"})", R"("process_list: \"groups\" must be true or false")"},
      {R"({"tree":true,"groups":true})", R"("process_list: \"tree\" and \"groups\" cannot both be true")"},
      {R"({"tree":true,"collapsed":5})", R"("process_list: \"collapsed\" must be a list of whole numbers")"},
      {R"({"tree":true,"collapsed":[1,-2]})", R"("process_list: \"collapsed\" must be a list of whole numbers")"},
      {R"({"tree":true,"collapsed":[1.5]})", R"("process_list: \"collapsed\" must be a list of whole numbers")"},
      {R"({"tree":true,"collapsed":[[1]]})", R"("process_list: \"collapsed\" must be a list of whole numbers")"},
      {R"({"tree":true,"collapsed":)" + many + "}", R"("process_list: \"collapsed\" must be a list of whole numbers")"},
      {R"({"groups":true,"expanded":"app:firefox"})", R"("process_list: \"expanded\" must be a list of texts")"},
      {R"({"groups":true,"expanded":["system",3]})", R"("process_list: \"expanded\" must be a list of texts")"},
  };
  for (const auto& [args, error] : cases) {
    const CommandAnswer got = m.answer(json::parse(args));
    EXPECT_FALSE(got.ok) << args;
    // The arguments are cut to 80 characters in the failure message because the long list would
    // otherwise flood it.
    EXPECT_EQ(got.json, error) << args.substr(0, 80);
  }
  // Accepted: empty lists, null, a pid past any (collapsing nothing), 3.0.
  for (const char* args : {R"({"tree":true,"collapsed":[]})", R"({"tree":true,"collapsed":null,"groups":false})",
                           R"({"tree":true,"collapsed":[99999999999,3.0]})", R"({"groups":true,"expanded":[]})"}) {
    // 99999999999 does not fit in 32 bits, yet it is accepted: it must not be refused, nor matter
    // that no process can have it. 3.0 counts as a whole number where 1.5 above does not.
    EXPECT_TRUE(m.answer(json::parse(args)).ok) << args;
  }
}

// Nodes of a tree given by parent pids (0: none), ascending.
std::vector<ProcessListNode> nodes_of(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pid_parent) {
  std::vector<ProcessListNode> nodes;
  for (const auto& [pid, parent] : pid_parent) {
    ProcessListNode n;
    n.pid = pid;
    // The parent stays unset for 0, so a root is a node without a parent rather than one whose
    // parent is pid 0.
    if (parent != 0) n.parent = parent;
    n.sort.pid = pid;
    n.sort.number = pid;
    // One unit each, so a subtree's memory must equal its count; the collapsed chain below checks
    // both against 5,001.
    n.memory = 1;
    nodes.push_back(n);
  }
  return nodes;
}

// Lying parents never hang the tree nor lose a process, and a chain of
// 10,000 costs no stack: every process is shown exactly once.
TEST(ProcessTree, CyclesAndDeepChainsShowEveryProcessOnce) {
  ProcessListQuery query;
  query.tree = true;
  query.sort = ProcessSortKey::Pid;
  query.descending = false;
  // The largest window keeps the number of calls down for 10,000 nodes; the loop below still has
  // to page, as it stops at an empty window.
  query.limit = kProcessListMaxLimit;
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  };
  // No node in the first case is a root, so a walk that started from roots alone would show
  // nothing. In the third, 12 and 13 are not in the cycle but can be reached only through it.
  std::vector<Case> cases = {
      {"two cycles, no PID 1", {{5, 6}, {6, 5}, {7, 8}, {8, 9}, {9, 7}}},
      {"PID 1 claims a parent in a cycle", {{1, 3}, {2, 3}, {3, 2}}},
      {"a chain hanging off a cycle", {{1, 0}, {10, 11}, {11, 10}, {12, 11}, {13, 12}}},
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ring, chain;
  // Each pid names the next as its parent and the last, 10,001, names 2, closing one ring of
  // 10,000 nodes with no way in.
  for (std::uint32_t pid = 2; pid <= 10'001; ++pid) ring.push_back({pid, pid == 10'001 ? 2 : pid + 1});
  // Pid 1 gets parent 0 and so is the root; pid n then sits at depth n - 1.
  for (std::uint32_t pid = 1; pid <= 10'000; ++pid) chain.push_back({pid, pid - 1});
  cases.push_back({"a cycle of 10,000", ring});
  cases.push_back({"a chain of 10,000", chain});
  for (const Case& c : cases) {
    const std::vector<ProcessListNode> nodes = nodes_of(c.links);
    std::vector<std::uint32_t> seen;
    // Pages through the tree until a window comes back empty. The total has to be the full count
    // on each page, including the one past the end, which shows that no process is dropped from
    // the count when a cycle is cut.
    for (query.offset = 0;; query.offset += query.limit) {
      const ProcessTreeWindow w = process_tree_window(nodes, query);
      ASSERT_EQ(w.total, nodes.size()) << c.name;
      if (w.rows.empty()) break;
      for (const ProcessTreeRow& r : w.rows) seen.push_back(nodes[r.node].pid);
    }
    // Sorting both checks at once that none is missing and none is repeated, whatever order the
    // cycles were cut in. The expected list needs no sort, as the links are given in ascending pid
    // order.
    std::sort(seen.begin(), seen.end());
    std::vector<std::uint32_t> all;
    for (const ProcessListNode& n : nodes) all.push_back(n.pid);
    EXPECT_EQ(seen, all) << c.name;
  }
  // Windows of any size put together give the same order: a wide and deep
  // tree by a figure with many ties, some subtrees collapsed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> wide;
  // The parent is always from 1 to pid - 1, so there are no cycles: pid 10 gives 370 % 9 + 1 = 2.
  // Pid 1 is handled apart because it would divide by zero.
  for (std::uint32_t pid = 1; pid <= 3'000; ++pid) wide.push_back({pid, pid == 1 ? 0 : (pid * 37) % (pid - 1) + 1});
  std::vector<ProcessListNode> wide_nodes = nodes_of(wide);
  // At most 13 different values over 3,000 nodes, so most siblings' order rests on the tie-break.
  // Without a fixed one, two windows could order equal rows differently and repeat or lose some.
  for (ProcessListNode& n : wide_nodes) n.sort.number = (n.pid * 7919) % 13;
  const auto paged = [&](std::size_t limit) {
    // A copy, so the sort, the collapsed pids and the offset set here do not reach the checks on
    // the chain after it.
    ProcessListQuery q = query;
    q.sort = ProcessSortKey::Cpu;
    q.collapsed = {7, 40, 41};
    q.limit = limit;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    for (q.offset = 0;; q.offset += limit) {
      const ProcessTreeWindow w = process_tree_window(wide_nodes, q);
      if (w.rows.empty()) break;
      // The depth is kept with the pid because a window may start in the middle of a subtree, and
      // its first row must still know how deep it is.
      for (const ProcessTreeRow& r : w.rows) rows.push_back({wide_nodes[r.node].pid, r.depth});
    }
    return rows;
  };
  const auto by_hundred = paged(100);
  // Windows of 7 and 3 rows break at other places than those of 100, so a mistake at a window's
  // edge would show as a difference.
  EXPECT_EQ(paged(7), by_hundred);
  EXPECT_EQ(paged(3), by_hundred);
  // Fewer rows than nodes shows that the collapsed pids did hide something; otherwise the
  // comparisons above would not cover collapsing.
  EXPECT_LT(by_hundred.size(), 3'000u);

  // The chain's last row is 9,999 deep; collapsed at its middle, half remains,
  // the collapsed row summing the rest.
  const std::vector<ProcessListNode> nodes = nodes_of(chain);
  // The paging loop above left the offset past the end, so it is set again. Row 9,999 counted from
  // 0 is pid 10,000, the last.
  query.offset = 9'999;
  EXPECT_EQ(process_tree_window(nodes, query).rows.at(0).depth, 9'999u);
  // Row 4,999 is pid 5,000, the collapsed one and now the last visible. Its subtree is pids 5,000
  // to 10,000, itself included: 5,001 processes.
  query.offset = 4'999;
  query.collapsed = {5'000};
  const ProcessTreeWindow half = process_tree_window(nodes, query);
  EXPECT_EQ(half.total, 5'000u);
  // An ASSERT, since the lines after it index the first row.
  ASSERT_EQ(half.rows.size(), 1u);
  EXPECT_TRUE(half.rows[0].collapsed);
  EXPECT_EQ(half.rows[0].subtree->count, 5'001u);
  EXPECT_EQ(half.rows[0].subtree->memory, 5'001u);
}

// 10,000 processes, each in a scope of its own with a long name, in one
// chain: every window of the tree and of the groups stays under the bound.
TEST(ProcessTree, TenThousandProcessesStayUnderTheBound) {
  const testing::TempTree tree;
  std::vector<Proc> procs;
  const std::string long_unit(150, 'u');
  for (std::uint32_t pid = 1; pid <= 10'000; ++pid) {
    // The pages equal the pid, so the figures differ from row to row. None is marked as a kernel
    // thread, not even pid 2.
    procs.push_back({pid, pid - 1, "w" + std::to_string(pid) + "-" + std::string(10, 'x'), pid,
                     "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-" + long_unit +
                         std::to_string(pid) + "-1.scope\n"});
  }
  write_machine(tree, procs);
  Asker m(tree);
  // The limit asks for 100 rows, but the size bound may cut the answer shorter. The total still
  // reports 10,000, which tells the caller that there is more to ask for.
  const json top = m.ask(json{{"tree", true}, {"limit", 100}});
  EXPECT_EQ(top["total"], 10'000);
  EXPECT_GE(top["rows"].size(), 60u);  // rows past the bound are asked for again
  EXPECT_EQ(top["rows"][0]["pid"], 1);
  // From offset 9,950 there are 50 rows left, and they must all fit. The last is pid 10,000, at
  // depth 9,999.
  const json deep = m.ask(json{{"tree", true}, {"offset", 9'950}, {"limit", 100}});
  EXPECT_EQ(deep["rows"].size(), 50u);
  EXPECT_EQ(deep["rows"][49]["depth"], 9'999);
  // Collapsing the root leaves one row whose sums cover the whole machine, so the subtree total is
  // reached through a chain of 10,000 levels.
  const json collapsed = m.ask(json{{"tree", true}, {"collapsed", {1}}});
  EXPECT_EQ(collapsed["total"], 1);
  EXPECT_EQ(collapsed["rows"][0]["subtree"]["count"], 10'000);
  // A busy machine may read fewer cgroups in a frame's time; the rest follow.
  json groups;
  // Until a process's cgroup has been read it cannot be in its own group, so the total grows from
  // one answer to the next. The clock moves between tries so that each takes a new reading, and 20
  // tries keep a failure from looping for ever.
  for (int i = 0; i < 20; ++i) {
    groups = m.ask(json{{"groups", true}, {"limit", 100}, {"sort", "name"}});
    if (groups["total"] == 9'999) break;
    m.clock.advance(1000ms);
  }
  // kthreadd's child and kthreadd itself (pids 3 and 2 here) are the system's.
  EXPECT_EQ(groups["total"], 9'999);
  EXPECT_TRUE(groups["systemd"].get<bool>());
  for (const json& row : groups["rows"]) {
    // The unit names here are over 150 characters, so the key's size limit is put to the test,
    // while the name must not end up empty.
    EXPECT_LE(row["group"].get<std::string>().size(), kProcessGroupKeyBytes);
    EXPECT_FALSE(row["name"].get<std::string>().empty());
  }
  // A long key comes back as it was given, and opens its group.
  const std::string key = groups["rows"][0]["group"];
  const json open = m.ask(json{{"groups", true}, {"limit", 2}, {"sort", "name"}, {"expanded", {key}}});
  // Opening a group adds one row per process in it. With a limit of 2, the second row has to be
  // the first process of the group just opened.
  EXPECT_EQ(open["total"], 9'999 + groups["rows"][0]["count"].get<int>());
  EXPECT_EQ(open["rows"][1]["depth"], 1);
}

// The tree's rows with long texts and large figures stay under the bound,
// each keeping the start of its name.
TEST(ProcessTree, RowsWithLongTextsKeepTheirNamesUnderTheBound) {
  // Built by hand and turned into JSON directly, since it is the writer's own limit that is
  // tested, with texts and figures a fixture would make slow to produce.
  ProcessListAnswer answer;
  answer.total = 4'000'000;
  for (std::uint32_t i = 0; i < kProcessListMaxLimit; ++i) {
    ProcessListRow row;
    row.pid = 4'000'000 + i;
    row.start_ticks = 123'456'789;
    row.name = "proceso-" + std::string(250, 'n');
    row.user = std::string(60, 'u');
    // At 5,000 bytes a row the commands alone are far larger than the names, so they are the first
    // thing that must give way.
    row.cmd = std::string(5000, 'c');
    row.cpu_usage = 12.5f;
    row.memory = 1'234'567'890;
    row.nice = -20;
    row.depth = 9'999;
    // In order: 3 children, collapsed, not itself a match, then the subtree's sums. Wide numbers
    // are used because they take room in the text and cannot be shortened as a command can.
    row.tree = ProcessListRow::Tree{3, true, false, ProcessSums{4'000'000, 1234.5, 99.5, 1ull << 40, 1ull << 30, 1ull << 30}};
    answer.rows.push_back(row);
  }
  const std::string text = process_list_json(answer);
  EXPECT_LT(text.size(), kAnswerBytes);
  const json parsed = json::parse(text);
  // Dropping nearly everything would also meet the bound; at least 30 rows have to survive, so the
  // texts must be cut as well.
  EXPECT_GE(parsed["rows"].size(), 30u);
  // A name may be cut, but not to nothing: its first eight characters remain.
  for (const json& row : parsed["rows"]) EXPECT_TRUE(row["name"].get<std::string>().starts_with("proceso-")) << row;
}

// Every kind of cgroup and desktop file a desktop has.
std::vector<Proc> desktop_machine() {
  // The path of the user's own systemd manager. What lies below it is sorted into applications and
  // services, while the login session's scope for pid 60 lies outside it.
  const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/";
  return {
      {1, 0, "systemd", 10, "0::/init.scope\n"},
      {2, 0, "kthreadd", 0, "", true},
      {3, 2, "kworker/0:1", 0, "", true},
      {50, 1, "sshd", 10, "0::/system.slice/ssh.service\n"},
      {60, 1, "gdm-session", 10, "0::/user.slice/user-1000.slice/session-2.scope\n"},
      {70, 1, "systemd", 10, user + "init.scope\n"},
      {71, 70, "pipewire", 10, user + "session.slice/pipewire.service\n"},
      {100, 70, "firefox", 10, user + "app.slice/app-gnome-firefox-4242.scope\n"},
      {101, 100, "Web Content", 10, user + "app.slice/app-gnome-firefox-4242.scope\n"},
      // cgroup v1, systemd's own hierarchy: a second window's scope.
      {102, 70, "firefox", 10,
       "12:cpu,cpuacct:/\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-firefox-5555.scope\n0::/\n"},
      {110, 70, "gnome-terminal-", 10, user + "app.slice/app-org.gnome.Terminal.slice/gnome-terminal-server.service\n"},
      {111, 110, "bash", 10, user + "app.slice/app-org.gnome.Terminal.slice/vte-spawn-0f1e.scope\n"},
      {120, 70, "gnome-maps", 10, user + "app.slice/app-flatpak-org.gnome.Maps-1234.scope\n"},
      {130, 70, "spotify", 10, user + "app.slice/snap.spotify.spotify-3c1d.scope\n"},
      {140, 70, "nautilus", 10, user + "app.slice/app-gnome-org.gnome.Nautilus@a1b2.service\n"},
      {150, 70, "chrome", 10, user + "app.slice/app-gnome-google\\x2dchrome-777.scope\n"},
      {160, 70, "mystery", 10, user + "app.slice/app-gnome-mystery-99.scope\n"},
  };
}

void write_desktop_files(const testing::TempTree& tree) {
  // The Spanish name is the one expected, and the action's section below has its own Name[es].
  // Reading past the [Desktop Entry] section would show "Nueva ventana" in place of "Navegador
  // Firefox".
  tree.write("usr/share/applications/firefox.desktop",
             "[Desktop Entry]\nName=Firefox\nName[es]=Navegador Firefox\nName[de]=Feuerfuchs\nExec=firefox\n"
             "[Desktop Action new-window]\nName=New Window\nName[es]=Nueva ventana\n");
  // No Spanish name, so the plain one is used and the German one passed over, though it comes
  // first. The spaces around "=" must not become part of the key or the value.
  tree.write("usr/share/applications/org.gnome.Terminal.desktop",
             "# comment\n[Desktop Entry]\nName[de]=Terminal (de)\nName = Terminal\n");
  tree.write("usr/share/applications/org.gnome.Nautilus.desktop", "[Desktop Entry]\nName=Files\n");
  // The same id in the user's folder takes precedence over the one in usr/share, so the group is
  // called "Archivos", not "Files".
  tree.write("home/.local/share/applications/org.gnome.Nautilus.desktop", "[Desktop Entry]\nName[es]=Archivos\n");
  // The unit spells its dash as \x2d, so the name is found only after unescaping it to
  // google-chrome.
  tree.write("usr/local/share/applications/google-chrome.desktop", "[Desktop Entry]\nName=Google Chrome\n");
  // An entry hidden from menus still gives its name: NoDisplay does not stop the lookup.
  tree.write("var/lib/flatpak/exports/share/applications/org.gnome.Maps.desktop",
             "[Desktop Entry]\nNoDisplay=true\nName=Maps\nName[es]=Mapas\n");
  // Snap's desktop files join the snap and the application with an underscore, where the unit has
  // "snap.spotify.spotify", so the id has to be rebuilt from the unit's parts.
  tree.write("var/lib/snapd/desktop/applications/spotify_spotify.desktop", "[Desktop Entry]\nName=Spotify\n");
}

// Each group row as "key|kind|name|unit|count", a process row as "  pid".
std::string groups_shape(const json& answer) {
  std::string out;
  for (const json& r : answer["rows"]) {
    if (!out.empty()) out += "\n";
    // The "group" key marks a group's row; a process's row in the same list does not have it.
    if (r.contains("group")) {
      out += r["group"].get<std::string>() + "|" + r["kind"].get<std::string>() + "|" + r["name"].get<std::string>() +
             "|" + (r["unit"].is_null() ? "null" : r["unit"].get<std::string>()) + "|" +
             std::to_string(r["count"].get<int>());
    } else {
      // The depth follows an "@", so process 102 in an open group reads "  102@1".
      out += "  " + std::to_string(r["pid"].get<int>()) + "@" + std::to_string(r["depth"].get<int>());
    }
  }
  return out;
}

TEST(ProcessGroups, ApplicationsServicesSystemAndTheRest) {
  const testing::TempTree tree;
  write_machine(tree, desktop_machine());
  write_desktop_files(tree);
  Asker m(tree);
  const json all = m.ask(json{{"groups", true}, {"sort", "name"}, {"descending", false}});
  EXPECT_TRUE(all["systemd"].get<bool>());
  // Seven applications, two services, the system and the rest. Firefox counts 3 from two scopes,
  // as both lead to the same desktop id; the terminal counts its server and the shell in it, which
  // share a slice. The application with no desktop file keeps its unit as key and name.
  EXPECT_EQ(all["total"], 11);
  EXPECT_EQ(groups_shape(all),
            "app-gnome-mystery-99.scope|app|app-gnome-mystery-99.scope|app-gnome-mystery-99.scope|1\n"
            "app:org.gnome.Nautilus|app|Archivos|app-gnome-org.gnome.Nautilus@a1b2.service|1\n"
            "app:google-chrome|app|Google Chrome|app-gnome-google\\x2dchrome-777.scope|1\n"
            "app:org.gnome.Maps|app|Mapas|app-flatpak-org.gnome.Maps-1234.scope|1\n"
            "app:firefox|app|Navegador Firefox|app-gnome-firefox-4242.scope|3\n"
            "app:spotify_spotify|app|Spotify|snap.spotify.spotify-3c1d.scope|1\n"
            "app:org.gnome.Terminal|app|Terminal|app-org.gnome.Terminal.slice|2\n"
            "pipewire.service|service|pipewire.service|pipewire.service|1\n"
            "user@1000.service|service|user@1000.service|user@1000.service|1\n"
            "system|system|Procesos del sistema|null|4\n"
            "other|other|Otros procesos|null|1");
  // The fifth row, Firefox. Its three processes have 10 pages each, so the memory is 30 pages, and
  // the unit shown is the first window's scope.
  EXPECT_EQ(all["rows"][4].dump(),
            R"({"group":"app:firefox","kind":"app","name":"Navegador Firefox","unit":"app-gnome-firefox-4242.scope",)"
            R"("count":3,"depth":0,"expanded":false,"cpu_usage":0.0,"gpu_usage":null,"memory":)" +
                std::to_string(30 * ::sysconf(_SC_PAGESIZE)) + R"(,"read_bytes":null,"written_bytes":null})");

  struct Case {
    json args;
    int total;
    const char* rows;
  };
  // The total counts groups plus the processes of open ones: 11 + 3 + 4 = 18 with Firefox and the
  // system open, the unknown key adding nothing. With the system alone it is 15, and offset 10
  // falls on its first process. Under "web" one process matches, so Firefox's count drops from 3
  // to 1.
  const Case cases[] = {
      // Open groups show their processes at depth 1, by the column.
      {json{{"groups", true}, {"sort", "pid"}, {"expanded", {"app:firefox", "system", "nothing"}}, {"offset", 6}}, 18,
       "app:firefox|app|Navegador Firefox|app-gnome-firefox-4242.scope|3\n  102@1\n  101@1\n  100@1\n"
       "pipewire.service|service|pipewire.service|pipewire.service|1\n"
       "user@1000.service|service|user@1000.service|user@1000.service|1\n"
       "system|system|Procesos del sistema|null|4\n  50@1\n  3@1\n  2@1\n  1@1\n"
       "other|other|Otros procesos|null|1"},
      // A window inside an open group.
      {json{{"groups", true}, {"sort", "pid"}, {"expanded", {"system"}}, {"offset", 10}, {"limit", 2}}, 15,
       "  50@1\n  3@1"},
      // A group whose name matches keeps all its processes; a process that
      // matches keeps its group.
      {json{{"groups", true}, {"filter", "NAVEGADOR"}, {"expanded", {"app:firefox"}}, {"sort", "pid"},
            {"descending", false}}, 4,
       "app:firefox|app|Navegador Firefox|app-gnome-firefox-4242.scope|3\n  100@1\n  101@1\n  102@1"},
      {json{{"groups", true}, {"filter", "web"}, {"expanded", {"app:firefox"}}}, 2,
       "app:firefox|app|Navegador Firefox|app-gnome-firefox-4242.scope|1\n  101@1"},
      {json{{"groups", true}, {"filter", "kworker"}}, 1, "system|system|Procesos del sistema|null|1"},
      {json{{"groups", true}, {"filter", "nothing like it"}}, 0, ""},
  };
  for (const Case& c : cases) {
    const json answer = m.ask(c.args);
    EXPECT_EQ(answer["total"], c.total) << c.args.dump();
    EXPECT_EQ(groups_shape(answer), c.rows) << c.args.dump();
  }
}

TEST(ProcessGroups, WithoutSystemdEveryProcessIsOther) {
  const testing::TempTree tree;
  std::vector<Proc> procs = desktop_machine();
  // Kernel threads are left as they are, with no cgroup file, as in the desktop's table.
  for (Proc& p : procs) {
    if (!p.kernel) p.cgroup = "0::/\n";
  }
  // Has to follow the loop, which would otherwise give this process, sshd, a cgroup again.
  procs[3].cgroup = "";  // unreadable
  write_machine(tree, procs);
  write_desktop_files(tree);
  Asker m(tree);
  const json answer = m.ask(json{{"groups", true}});
  EXPECT_FALSE(answer["systemd"].get<bool>());
  // All 17 are counted, the kernel's threads and the one without a cgroup among them: with no
  // systemd there is no system group to put them in.
  EXPECT_EQ(groups_shape(answer), "other|other|Otros procesos|null|17");
}

// A container's processes are one group named by the container, whatever
// cgroups they make under its own: docker's (either driver), podman's with
// its monitor, a systemd machine's (nspawn, libvirt) by its unescaped name.
TEST(ProcessGroups, ContainersAreOneGroupEach) {
  // 12 + 52 = 64 hexadecimal digits, the full length of a container's id. The name shows the first
  // 12, while the key holds all 64 so that two containers cannot be merged by a shared start.
  const std::string id = "4f3a9c0d1e2b" + std::string(52, 'a');
  const std::string pod = "9e8d7c6b5a49" + std::string(52, 'b');
  const std::string user = "/user.slice/user-1000.slice/user@1000.service/";
  struct Case {
    std::string cgroup;  // /proc/PID/cgroup's text
    ProcessGroupKind kind;
    std::string key, name;
  };
  using K = ProcessGroupKind;
  // The look-alikes each break one condition: an id too short, 64 characters that are not
  // hexadecimal, an empty machine name, or a machine scope outside machine.slice. Loosening a
  // pattern would turn one of them into a container.
  const Case cases[] = {
      {"0::/system.slice/docker-" + id + ".scope\n", K::Container, "docker:" + id, "docker 4f3a9c0d1e2b"},
      {"0::/system.slice/docker-" + id + ".scope/init.scope\n", K::Container, "docker:" + id, "docker 4f3a9c0d1e2b"},
      {"0::/docker/" + id + "\n", K::Container, "docker:" + id, "docker 4f3a9c0d1e2b"},
      {"12:pids:/docker/" + id + "\n1:name=systemd:/docker/" + id + "/sub\n", K::Container, "docker:" + id,
       "docker 4f3a9c0d1e2b"},
      {"0::/machine.slice/libpod-" + pod + ".scope/container\n", K::Container, "podman:" + pod, "podman 9e8d7c6b5a49"},
      {"0::/machine.slice/libpod-conmon-" + pod + ".scope\n", K::Container, "podman:" + pod, "podman 9e8d7c6b5a49"},
      {"0::" + user + "user.slice/libpod-" + pod + ".scope\n", K::Container, "podman:" + pod, "podman 9e8d7c6b5a49"},
      {"0::/libpod_parent/libpod-" + pod + "\n", K::Container, "podman:" + pod, "podman 9e8d7c6b5a49"},
      {"0::/machine.slice/machine-orbel\\x2dprobe.scope/payload/system.slice/cron.service\n", K::Container,
       "machine:orbel-probe", "orbel-probe"},
      {"0::/machine.slice/machine-web.scope/payload/" + user + "app.slice/app-gnome-firefox-1.scope\n", K::Container,
       "machine:web", "web"},
      {"1:name=systemd:/machine.slice/machine-qemu\\x2d1\\x2dwin11.scope\n0::/\n", K::Container,
       "machine:qemu-1-win11", "qemu-1-win11"},
      // The outermost container is the one the host shows.
      {"0::/machine.slice/machine-ci.scope/payload/system.slice/docker-" + id + ".scope\n", K::Container,
       "machine:ci", "ci"},
      // Look-alikes stay where they were.
      {"0::/system.slice/docker.service\n", K::System, "system", "Procesos del sistema"},
      {"0::/system.slice/docker-4f3a.scope\n", K::System, "system", "Procesos del sistema"},
      {"0::/system.slice/docker-" + std::string(64, 'G') + ".scope\n", K::System, "system", "Procesos del sistema"},
      {"0::/machine.slice/libpod-4f.scope\n", K::Other, "other", "Otros procesos"},
      {"0::/machine.slice/machine-.scope\n", K::Other, "other", "Otros procesos"},
      {"0::/user.slice/machine-web.scope\n", K::Other, "other", "Otros procesos"},
      {"0::/docker\n", K::Other, "other", "Otros procesos"},
      {"0::" + user + "app.slice/machine-web.scope\n", K::Service, "machine-web.scope", "machine-web.scope"},
  };
  for (const Case& c : cases) {
    const auto path = systemd_cgroup_path(c.cgroup);
    // Checked with ASSERT because the path is dereferenced on the next line.
    ASSERT_TRUE(path) << c.cgroup;
    const ProcessApp app = classify_cgroup_path(*path);
    // Pid 500 with parent 1 is neither kthreadd nor its child, so the outcome depends on the path
    // alone.
    const ProcessGroup group = process_group_of(&app, 500, 1, true, nullptr);
    EXPECT_EQ(group.kind, c.kind) << c.cgroup;
    EXPECT_EQ(group.key, c.key) << c.cgroup;
    EXPECT_EQ(group.name, c.name) << c.cgroup;
  }

  // Summed as one group, after the user's services and before the system;
  // docker's own driver makes its cgroups on a machine without systemd too.
  const testing::TempTree tree;
  const std::string machine = "0::/machine.slice/machine-orbel\\x2dprobe.scope";
  // The machine's four processes sit in a supervisor, an init scope, a service and a user's
  // application. Judged by the end of their paths they would fall into different groups; the outer
  // scope has to win. containerd itself is an ordinary system service and stays out of docker's
  // group.
  write_machine(tree, {{1, 0, "systemd", 10, "0::/init.scope\n"},
                       {2, 0, "kthreadd", 0, "", true},
                       {300, 1, "pipewire", 10, "0::" + user + "session.slice/pipewire.service\n"},
                       {400, 1, "systemd-nspawn", 20, machine + "/supervisor\n"},
                       {401, 400, "systemd", 30, machine + "/payload/init.scope\n"},
                       {402, 401, "cron", 40, machine + "/payload/system.slice/cron.service\n"},
                       {403, 401, "sleep", 50, machine + "/payload" + user + "app.slice/app-x-1.scope\n"},
                       {500, 1, "containerd-shim", 60, "0::/system.slice/containerd.service\n"},
                       {501, 500, "nginx", 70, "0::/system.slice/docker-" + id + ".scope\n"},
                       {502, 501, "nginx", 80, "0::/system.slice/docker-" + id + ".scope\n"},
                       {600, 1, "conmon", 90, "0::/machine.slice/libpod-conmon-" + pod + ".scope\n"},
                       {601, 600, "postgres", 100, "0::/machine.slice/libpod-" + pod + ".scope/container\n"}});
  Asker m(tree);
  // By memory the containers are podman with 90 + 100 = 190 pages, docker with 150 and the machine
  // with 140. The service has just 10 pages yet comes first, since the kind is compared before the
  // column.
  const json answer = m.ask(json{{"groups", true}, {"sort", "memory"}, {"expanded", {"machine:orbel-probe"}}});
  EXPECT_EQ(groups_shape(answer),
            "pipewire.service|service|pipewire.service|pipewire.service|1\n"
            "podman:" + pod + "|container|podman 9e8d7c6b5a49|libpod-conmon-" + pod + ".scope|2\n"
            "docker:" + id + "|container|docker 4f3a9c0d1e2b|docker-" + id + ".scope|2\n"
            "machine:orbel-probe|container|orbel-probe|machine-orbel\\x2dprobe.scope|4\n"
            "  403@1\n  402@1\n  401@1\n  400@1\n"
            "system|system|Procesos del sistema|null|3");
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Row 3 is the machine, at 140 pages, and row 2 is docker, at 150. Opening the machine's group
  // does not change its sums.
  EXPECT_EQ(answer["rows"][3]["memory"], (20 + 30 + 40 + 50) * page);
  EXPECT_EQ(answer["rows"][2]["memory"], (70 + 80) * page);

  const testing::TempTree bare;
  // Containers are recognised without systemd too, but there is no unit to name, so it is null.
  // init and kthreadd make up the 2 in the other group.
  write_machine(bare, {{1, 0, "init", 10, "0::/\n"},
                       {2, 0, "kthreadd", 0, "", true},
                       {500, 1, "nginx", 70, "0::/docker/" + id + "\n"},
                       {501, 500, "nginx", 80, "0::/docker/" + id + "\n"}});
  Asker b(bare);
  const json without = b.ask(json{{"groups", true}});
  EXPECT_FALSE(without["systemd"].get<bool>());
  EXPECT_EQ(groups_shape(without), "docker:" + id + "|container|docker 4f3a9c0d1e2b|null|2\nother|other|Otros procesos|null|2");
}

// A process is moved into its scope just after it starts: its cgroup is read
// again while it is young, then kept. Desktop files are read again when
// their folder changes, looked at every few seconds.
TEST(ProcessGroups, YoungProcessesAndChangedFoldersAreReadAgain) {
  const testing::TempTree tree;
  const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  // gedit is 1 s old at the first question, young enough for its cgroup to be read again, and
  // starts in the login session's scope, which belongs to no application.
  write_machine(tree, {{1, 0, "systemd", 10, "0::/init.scope\n"},
                       {500, 1, "gedit", 10, "0::/user.slice/user-1000.slice/session-2.scope\n", false, 0, 1}});
  tree.write("usr/share/applications/org.gnome.gedit.desktop", "[Desktop Entry]\nName=Editor de textos\n");
  Asker m(tree);
  // The filter matches the process, so its group is the first row whatever the group is called. An
  // empty answer gives an empty name, which fails the comparison instead of indexing past the end.
  const auto group_of_500 = [&m] {
    const json answer = m.ask(json{{"groups", true}, {"filter", "gedit"}});
    return answer["rows"].empty() ? std::string() : answer["rows"][0]["name"].get<std::string>();
  };
  EXPECT_EQ(group_of_500(), "Otros procesos");
  tree.write("proc/500/cgroup", user + "app-gnome-org.gnome.gedit-500.scope\n");
  // Now 2 s old, so the new scope is picked up.
  m.clock.advance(1000ms);
  EXPECT_EQ(group_of_500(), "Editor de textos");
  m.clock.advance(5000ms);  // 7 s old: read once more, then kept
  EXPECT_EQ(group_of_500(), "Editor de textos");
  // The file changes after the last reading, when the process is past its young age. The group
  // must stay as it was, which proves that the cgroup is no longer read.
  tree.write("proc/500/cgroup", "0::/system.slice/moved.service\n");
  m.clock.advance(1000ms);
  EXPECT_EQ(group_of_500(), "Editor de textos");

  // A new desktop file of another name: seen once the folder is looked at again.
  std::filesystem::remove(tree / "usr/share/applications/org.gnome.gedit.desktop");
  tree.write("usr/share/applications/org.gnome.gedit.desktop", "[Desktop Entry]\nName[es]=Gedit\n");
  tree.write("usr/share/applications/new.desktop", "[Desktop Entry]\nName=New\n");
  // Only a second later the folder has not been looked at again, so the old name stands. The 5 s
  // added below are enough for the next look.
  m.clock.advance(1000ms);
  EXPECT_EQ(group_of_500(), "Editor de textos");
  m.clock.advance(5000ms);
  EXPECT_EQ(group_of_500(), "Gedit");
}

TEST(ProcessGroups, UnitsNameTheirDesktopIds) {
  struct Case {
    const char* path;
    ProcessApp::Kind kind;
    // Ordered from the outermost unit inwards. For an application, each entry of ids holds the
    // candidates for the unit at the same place; services and the rest have none.
    std::vector<std::string> units;
    std::vector<std::vector<std::string>> ids;
  };
  using K = ProcessApp::Kind;
  const std::string u = "/user.slice/user-1000.slice/user@1000.service/";
  // A launcher's prefix cannot be told from the start of an id, so "gnome-google-chrome" gives two
  // candidates, "google-chrome" first and then the whole text. "org.kde.dolphin" has no such
  // prefix and gives one. The snap's service is the system's in spite of its name, as it lies in
  // system.slice.
  const Case cases[] = {
      {"/init.scope", K::System, {}, {}},
      {"/system.slice/snap.lxd.daemon.service", K::System, {}, {}},
      {"/", K::Other, {}, {}},
      {"/user.slice/user-1000.slice/session-2.scope", K::Other, {}, {}},
      {"/machine.slice/libpod-4f.scope", K::Other, {}, {}},
      {"/user.slice/user-1000.slice/user@1000.service/background.slice/tracker-miner-fs-3.service", K::Service,
       {"tracker-miner-fs-3.service"}, {}},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.konsole@0f.service", K::App,
       {"app-kde-org.kde.konsole@0f.service"}, {{"org.kde.konsole", "kde-org.kde.konsole"}}},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.dolphin-12.scope", K::App,
       {"app-org.kde.dolphin-12.scope"}, {{"org.kde.dolphin"}}},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-google-chrome-9.scope", K::App,
       {"app-gnome-google-chrome-9.scope"}, {{"google-chrome", "gnome-google-chrome"}}},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/"
       "app-gnome-org.gnome.Terminal-3.scope",
       K::App, {"app-org.gnome.Terminal.slice", "app-gnome-org.gnome.Terminal-3.scope"},
       {{"org.gnome.Terminal"}, {"org.gnome.Terminal", "gnome-org.gnome.Terminal"}}},
  };
  for (const Case& c : cases) {
    const ProcessApp app = classify_cgroup_path(c.path);
    EXPECT_EQ(app.kind, c.kind) << c.path;
    EXPECT_EQ(app.units, c.units) << c.path;
    EXPECT_EQ(app.desktop_ids, c.ids) << c.path;
  }
  // The root path says nothing of systemd, which is how a machine without it is told apart.
  EXPECT_FALSE(classify_cgroup_path("/").systemd);
  // A controller's own v1 hierarchy is not systemd's and there is no unified line, so there is no
  // path at all.
  EXPECT_FALSE(systemd_cgroup_path("12:cpu:/docker/ab\n"));
  // A machine with both trees that left the named one at its root: the unified one holds the unit.
  EXPECT_EQ(systemd_cgroup_path("1:name=systemd:/\n0::/system.slice/cron.service\n"), "/system.slice/cron.service");
  // The reverse case: whichever of the two lines is not at the root is taken, whatever their
  // order.
  EXPECT_EQ(systemd_cgroup_path("1:name=systemd:/system.slice/cron.service\n0::/\n"), "/system.slice/cron.service");
  // An escape needs two hexadecimal digits; the one cut short at the end is kept as text.
  EXPECT_EQ(unescape_unit("google\\x2dchrome\\x2"), "google-chrome\\x2");
  // An empty name counts as absent, and the spaces around the value are trimmed.
  EXPECT_EQ(desktop_entry_name("[Desktop Entry]\nName=\nName[es]=  Mapas  \n"), "Mapas");
  EXPECT_FALSE(desktop_entry_name("[Desktop Action x]\nName=X\n"));
}

// Storage rates: what reached storage between two frames, a cancelled write
// taken off; the transfer counts of the other answers stay as they were.
TEST(ProcessList, StorageRatesBetweenTwoFrames) {
  const testing::TempTree tree;
  write_machine(tree, {{1, 0, "systemd", 10, "0::/init.scope\n"}, {500, 1, "dd", 10, "0::/init.scope\n"}});
  // The file is rewritten whole with running totals, as the kernel keeps them, so each call passes
  // sums since the start and not increments.
  const auto io = [&tree](std::uint64_t rchar, std::uint64_t read, std::uint64_t write, std::uint64_t cancelled) {
    tree.write("proc/500/io", "rchar: " + std::to_string(rchar) + "\nwchar: 0\nsyscr: 1\nsyscw: 1\nread_bytes: " +
                                  std::to_string(read) + "\nwrite_bytes: " + std::to_string(write) +
                                  "\ncancelled_write_bytes: " + std::to_string(cancelled) + "\n");
  };
  io(1'000'000, 4096, 10'000, 0);
  Asker m(tree);
  const json args = json{{"filter", "dd"}};
  // The rows' transfers are read from the frame after the one that showed
  // them; a rate needs two readings.
  EXPECT_TRUE(m.ask(args)["rows"][0]["read_bytes"].is_null());
  m.clock.advance(1000ms);
  EXPECT_TRUE(m.ask(args)["rows"][0]["read_bytes"].is_null());
  // The steps are 2 s apart. First 2 * 8192 bytes read and 4,000 written give 8192 and 2000 a
  // second; rchar jumps by 8,000,000 and must not count. Then 6,000 are cancelled with nothing new
  // written, and the rate is held at 0 rather than wrapping below it. Last, 8,000 more written
  // give 4000.
  const struct {
    std::uint64_t rchar, read, write, cancelled;
    json read_rate, written_rate;
  } steps[] = {
      {9'000'000, 4096 + 2 * 8192, 10'000 + 4000, 0, 8192, 2000},  // 2 s
      {9'500'000, 4096 + 2 * 8192, 10'000 + 4000, 6000, 0, 0},     // cancelled more than was new: 0
      {9'500'000, 4096 + 2 * 8192, 10'000 + 4000 + 8000, 6000, 0, 4000},
  };
  for (const auto& s : steps) {
    // The counters are written before the clock moves and the question is asked, so the frame that
    // covers these 2 s sees the new totals. Each step is measured from the one before it, so their
    // order matters.
    io(s.rchar, s.read, s.write, s.cancelled);
    m.clock.advance(2000ms);
    const json row = m.ask(args)["rows"][0];
    EXPECT_EQ(row["read_bytes"], s.read_rate) << s.read;
    EXPECT_EQ(row["written_bytes"], s.written_rate) << s.write;
  }
}

}  // namespace
}  // namespace orbel
