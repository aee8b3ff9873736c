// The "services" plug-in's parts that need no bus: unit names, the arguments,
// the "units" answer's order, filter and bound, and the cgroup figures on
// fixture trees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "command.h"
#include "../support/temp_tree.h"
#include "unit_answers.h"
#include "unit_cgroup.h"
#include "unit_name.h"

namespace orbel::services {
namespace {

using testing::TempTree;

// The name is a std::string rather than a C string so that one row can carry a NUL byte inside it.
struct NameCase {
  const char* label;
  std::string name;
  bool valid;
};

// The length limit is 255 bytes with the suffix: 247 letters plus the 8 of ".service" pass, and
// 248 make 256 and fail. The NUL row passes its length of 12 (3 + 1 + 8) explicitly; without it
// the string would end at "ssh" and be refused for lacking a suffix, not for the NUL.
TEST(ServicesUnitName, OnlyNamesSystemdWouldTakePass) {
  const std::vector<NameCase> cases = {
      {"service", "ssh.service", true},
      {"template instance", "getty@tty1.service", true},
      {"escaped dash", "dev-disk-by\\x2dlabel-root.device", true},
      {"every type", "a.socket", true},
      {"slice with dash", "system-getty.slice", true},
      {"colon and underscore", "a_b:c.mount", true},
      {"longest", std::string(247, 'a') + ".service", true},
      {"too long", std::string(248, 'a') + ".service", false},
      {"empty", "", false},
      {"path", "/etc/passwd", false},
      {"path with suffix", "../x.service", false},
      {"inner slash", "a/b.service", false},
      {"space", "ssh .service", false},
      {"no suffix", "ssh", false},
      {"unknown suffix", "ssh.exe", false},
      {"suffix only", ".service", false},
      {"leading dash (an option)", "-ssh.service", false},
      {"leading dot", ".ssh.service", false},
      {"control character", "ssh\n.service", false},
      {"nul", std::string("ssh\0.service", 12), false},
      {"double quote", "a\".service", false},
      {"single quote", "a'.service", false},
      {"non-ASCII", "caf\xc3\xa9.service", false},
      {"template without name", "@tty1.service", false},
  };
  // The label goes into the failure text, and EXPECT rather than ASSERT lets the remaining rows
  // run after one fails.
  for (const NameCase& c : cases) EXPECT_EQ(is_valid_unit_name(c.name), c.valid) << c.label;
}

TEST(ServicesUnitName, ErrorTextShowsTheNameEscapedAndShort) {
  // The newline becomes the four visible characters \x0a, while the double quote is left as it is.
  EXPECT_EQ(invalid_unit_text("a\nb\"c"), "«a\\x0ab\"c» no es un nombre de unidad válido");
  // The limit is 80 characters with the ellipsis counted in: 300 become 79 plus "…", and exactly
  // 80 stay whole.
  const std::string shown = shown_unit_name(std::string(300, 'x'));
  EXPECT_EQ(shown, std::string(79, 'x') + "…");
  EXPECT_EQ(shown_unit_name(std::string(80, 'x')), std::string(80, 'x'));
}

// Turns a JSON object into the typed arguments the parsers take, so that the tables below can be
// written as literals. Arrays and objects both become an empty ArgStructure; their contents are
// dropped.
CommandArgs args_of(const nlohmann::json& object) {
  CommandArgs args;
  for (const auto& [key, value] : object.items()) {
    // The order of the tests matters: nlohmann's is_number_integer() is also true for unsigned
    // values and is_number() for both kinds, so the narrower checks come first. A plain int
    // literal such as 101 is stored signed and takes the int64 branch; 100.0 takes the double
    // branch.
    if (value.is_null()) args.set(key, nullptr);
    else if (value.is_boolean()) args.set(key, value.get<bool>());
    else if (value.is_number_unsigned()) args.set(key, value.get<std::uint64_t>());
    else if (value.is_number_integer()) args.set(key, value.get<std::int64_t>());
    else if (value.is_number()) args.set(key, value.get<double>());
    else if (value.is_string()) args.set(key, value.get<std::string>());
    else args.set(key, ArgStructure{});
  }
  return args;
}

// The error is compared as a whole, so a change of wording in a parser has to be repeated in these
// rows.
struct ArgCase {
  const char* label;
  nlohmann::json args;
  std::string error;  // empty: accepted
};

TEST(ServicesArgs, BadArgumentsAreNamed) {
  // The limit runs from 1 to 100 with both ends allowed. A floating-point 100.0 is accepted
  // because its value is whole, and a null counts as an argument that was not given.
  const std::vector<ArgCase> units = {
      {"defaults", nlohmann::json::object(), ""},
      {"user scope", {{"scope", "user"}}, ""},
      {"bad scope", {{"scope", "session"}}, R"(units: "scope" must be "system" or "user")"},
      {"scope number", {{"scope", 1}}, R"(units: "scope" must be "system" or "user")"},
      {"bad sort", {{"sort", "pid"}},
       R"(units: "sort" must be one of "name", "state", "cpu_usage", "memory", "read_bytes", "written_bytes", "tasks")"},
      {"descending text", {{"descending", "yes"}}, R"(units: "descending" must be true or false)"},
      {"failed number", {{"failed", 1}}, R"(units: "failed" must be true or false)"},
      {"filter number", {{"filter", 3}}, R"(units: "filter" must be a text)"},
      {"negative offset", {{"offset", -1}}, R"(units: "offset" must be a whole number)"},
      {"limit 0", {{"limit", 0}}, R"(units: "limit" must be a whole number from 1 to 100)"},
      {"limit 101", {{"limit", 101}}, R"(units: "limit" must be a whole number from 1 to 100)"},
      {"limit 100.0", {{"limit", 100.0}}, ""},
      {"nulls are absent", {{"sort", nullptr}, {"limit", nullptr}}, ""},
  };
  for (const ArgCase& c : units) {
    const auto parsed = parse_units_query(args_of(c.args));
    // The parser returns either a query or an error text. get_if gives null for a query, which is
    // turned into "" below, so the one comparison catches both a wrong refusal and a wrong
    // acceptance.
    const auto* error = std::get_if<std::string>(&parsed);
    EXPECT_EQ(error ? *error : "", c.error) << c.label;
  }
  // Unlike the limit above, "lines" may be 0. A missing unit is reported as an argument error with
  // the command's prefix, a malformed one with the bare text of invalid_unit_text.
  const std::vector<ArgCase> details = {
      {"unit", {{"unit", "ssh.service"}}, ""},
      {"no unit", nlohmann::json::object(), R"(unit_details: "unit" must be a text)"},
      {"bad unit", {{"unit", "/bin/sh"}}, "«/bin/sh» no es un nombre de unidad válido"},
      {"lines 101", {{"unit", "a.service"}, {"lines", 101}}, R"(unit_details: "lines" must be a whole number from 0 to 100)"},
      {"lines 0", {{"unit", "a.service"}, {"lines", 0}}, ""},
  };
  for (const ArgCase& c : details) {
    const auto parsed = parse_details_query(args_of(c.args));
    const auto* error = std::get_if<std::string>(&parsed);
    EXPECT_EQ(error ? *error : "", c.error) << c.label;
  }
  // Shared by two rows, since a missing action and an unknown one give the same text.
  const std::string bad_action =
      R"(unit_action: "action" must be "start", "stop", "restart", "enable" or "disable")";
  // The "bad name first" row has two faults, a bad unit and a bad action; the expected text fixes
  // that the unit is checked before the action.
  const std::vector<ArgCase> actions = {
      {"start", {{"unit", "a.service"}, {"action", "start"}}, ""},
      {"disable user", {{"unit", "a.service"}, {"action", "disable"}, {"scope", "user"}}, ""},
      {"kill", {{"unit", "a.service"}, {"action", "kill"}}, bad_action},
      {"no action", {{"unit", "a.service"}}, bad_action},
      {"bad name first", {{"unit", "-a.service"}, {"action", "kill"}}, "«-a.service» no es un nombre de unidad válido"},
      {"bad scope", {{"unit", "a.service"}, {"action", "start"}, {"scope", "x"}},
       R"(unit_action: "scope" must be "system" or "user")"},
  };
  for (const ArgCase& c : actions) {
    const auto parsed = parse_action_query(args_of(c.args));
    const auto* error = std::get_if<std::string>(&parsed);
    EXPECT_EQ(error ? *error : "", c.error) << c.label;
  }
}

// Builds a row with just the values a test cares about. The description comes last here so it can
// be omitted, although it is the second field of UnitRow.
UnitRow row(std::string unit, std::string active, std::optional<double> cpu = std::nullopt,
            std::optional<std::uint64_t> memory = std::nullopt, std::string description = "") {
  // "loaded" and "running" are the same in each row built here, so no expected order can come from
  // them.
  UnitRow r{std::move(unit), std::move(description), "loaded", std::move(active), "running", {}};
  r.figures.cpu_usage = cpu;
  r.figures.memory = memory;
  return r;
}

std::vector<std::string> names_of(const nlohmann::json& answer) {
  std::vector<std::string> names;
  // at() throws if a key is absent, which fails the test; the names keep the answer's order, so
  // comparing them checks the sorting.
  for (const auto& r : answer.at("rows")) names.push_back(r.at("unit"));
  return names;
}

// For valid arguments only: std::get throws if the parser returned an error text instead of a
// query.
UnitsQuery query_of(const nlohmann::json& args) { return std::get<UnitsQuery>(parse_units_query(args_of(args))); }

TEST(ServicesUnitsAnswer, SortsFiltersAndCountsAsAsked) {
  // The rows are out of name order on purpose. b and c tie at 2.5 to exercise the tie rule, and a
  // and e have no processor figure.
  const std::vector<UnitRow> units = {
      row("b.service", "active", 2.5, 100, "Bee daemon"), row("a.service", "failed"),
      row("c.service", "active", 2.5, 300), row("d.socket", "inactive", 0.5, std::nullopt, "Dee SOCKET"),
      row("e.service", "failed", std::nullopt, 50),
  };
  // Goes through the parser, the answer and back from text, so the checks see what a client would
  // receive.
  auto answer = [&](const nlohmann::json& args) { return nlohmann::json::parse(units_answer(query_of(args), units)); };

  // With no arguments the answer is sorted by name, ascending, for the system scope.
  const auto by_name = answer(nlohmann::json::object());
  EXPECT_EQ(names_of(by_name), (std::vector<std::string>{"a.service", "b.service", "c.service", "d.socket", "e.service"}));
  EXPECT_EQ(by_name.at("total"), 5);
  EXPECT_EQ(by_name.at("failed"), 2);
  EXPECT_EQ(by_name.at("available"), true);
  EXPECT_EQ(by_name.at("scope"), "system");
  // a.service has no processor figure; the key must still be there, holding null.
  EXPECT_TRUE(by_name.at("rows")[0].at("cpu_usage").is_null());

  // Figures largest first by default; ties by name ascending; nulls last.
  EXPECT_EQ(names_of(answer({{"sort", "cpu_usage"}})),
            (std::vector<std::string>{"b.service", "c.service", "d.socket", "a.service", "e.service"}));
  // Ascending: nulls lowest, so first.
  EXPECT_EQ(names_of(answer({{"sort", "memory"}, {"descending", false}})),
            (std::vector<std::string>{"a.service", "d.socket", "e.service", "b.service", "c.service"}));
  EXPECT_EQ(names_of(answer({{"sort", "name"}, {"descending", true}}))[0], "e.service");
  // States come as active, failed, inactive, with names ascending inside each: b and c, then a and
  // e, then d.
  EXPECT_EQ(names_of(answer({{"sort", "state"}})),
            (std::vector<std::string>{"b.service", "c.service", "a.service", "e.service", "d.socket"}));

  // "failed" narrows the rows, and "total" follows it: 2 instead of 5.
  const auto failed = answer({{"failed", true}});
  EXPECT_EQ(names_of(failed), (std::vector<std::string>{"a.service", "e.service"}));
  EXPECT_EQ(failed.at("total"), 2);
  // Name or description, ASCII case ignored, the filter's blanks trimmed.
  EXPECT_EQ(names_of(answer({{"filter", " socket "}})), (std::vector<std::string>{"d.socket"}));
  // Only the description "Bee daemon" can match here, as the name b.service does not contain
  // "bee".
  EXPECT_EQ(names_of(answer({{"filter", "BEE"}})), (std::vector<std::string>{"b.service"}));
  const auto filtered = answer({{"filter", "zzz"}});
  EXPECT_EQ(filtered.at("total"), 0);
  // The failed count ignores the text filter: nothing matches "zzz", yet the two failed units are
  // still reported.
  EXPECT_EQ(filtered.at("failed"), 2);

  // The window is cut after sorting: offset 1 skips a.service and limit 2 takes b and c. The total
  // stays 5 because it counts matches, not the rows returned.
  const auto window = answer({{"offset", 1}, {"limit", 2}});
  EXPECT_EQ(names_of(window), (std::vector<std::string>{"b.service", "c.service"}));
  EXPECT_EQ(window.at("total"), 5);
  // An offset past the end gives an empty list, not an error.
  EXPECT_TRUE(names_of(answer({{"offset", 99}})).empty());
}

TEST(ServicesUnitsAnswer, StaysUnderTheAnswerBoundWithLongTexts) {
  std::vector<UnitRow> units;
  for (int i = 0; i < 150; ++i) {
    // Each row carries about 2,850 bytes of text, so 100 of them uncut would be some 285 kB. The
    // figures have 20 digits and exceed the signed 64-bit range, hence the ull suffix.
    UnitRow r = row("unit-" + std::to_string(i) + std::string(240, 'n') + ".service", std::string(300, 'a'), 1234.5,
                    18'000'000'000'000'000'000ull, std::string(2000, 'd'));
    r.sub = std::string(300, 's');
    r.figures.read_bytes = r.figures.written_bytes = r.figures.tasks = 18'000'000'000'000'000'000ull;
    units.push_back(std::move(r));
  }
  const std::string text = units_answer(query_of({{"limit", 100}}), units);
  EXPECT_LT(text.size(), kAnswerBytes);
  const auto answer = nlohmann::json::parse(text);
  EXPECT_EQ(answer.at("total"), 150);
  // ASSERT, because the next line indexes row 0, which is undefined on an empty const array.
  ASSERT_FALSE(answer.at("rows").empty());
  EXPECT_TRUE(answer.at("rows")[0].at("description").get<std::string>().ends_with("…"));

  // Ordinary texts are never cut.
  const std::vector<UnitRow> plain = {row("ssh.service", "active", 0.1, 5, "OpenBSD Secure Shell server")};
  EXPECT_EQ(nlohmann::json::parse(units_answer(query_of(nlohmann::json::object()), plain)).at("rows")[0].at("description"),
            "OpenBSD Secure Shell server");
}

TEST(ServicesDetailsAnswer, DropsTheOldestJournalLinesToFit) {
  UnitDetails d;
  d.row = row("ssh.service", "active");
  // The index serves as the time and also starts the text, so the checks below can tell which
  // entries survived.
  for (int i = 0; i < 100; ++i) d.journal.push_back({i, 6, std::to_string(i) + std::string(600, 'x')});
  const std::string text = details_answer(d);
  EXPECT_LT(text.size(), kAnswerBytes);
  const auto answer = nlohmann::json::parse(text);
  const auto& journal = answer.at("journal");
  ASSERT_FALSE(journal.empty());
  // The list runs from oldest to newest, so the last entry must still be number 99 whatever was
  // dropped from the front.
  EXPECT_EQ(journal.back().at("time"), 99);
  // The 602 characters are cut to 500: "99", 497 x's and the ellipsis.
  EXPECT_EQ(journal.back().at("text").get<std::string>(), "99" + std::string(497, 'x') + "…");
  // Neither value was set above; both keys must be present as null rather than left out.
  EXPECT_TRUE(answer.at("journal_error").is_null());
  EXPECT_TRUE(answer.at("main_pid").is_null());
}

// ---- Cgroup figures on fixture trees ----

constexpr const char* kUnified = "sys/fs/cgroup/unified";

// A sampler over a temporary tree with a clock moved by hand. The tree must be declared before the
// sampler, which is built from its roots. The clock lambda holds this, so a copy of the struct
// would go on reading the original's time.
struct CgroupTree {
  TempTree tree;
  SampleClock::time_point now{};
  CgroupSampler sampler{tree.roots(), [this] { return now; }};

  // This file marks the unified tree. It is written after the sampler is built, since members are
  // initialised before this body; a sampler that searched in its own constructor would find
  // nothing.
  CgroupTree() { tree.write(std::string(kUnified) + "/cgroup.controllers", "cpu io pids\n"); }
  // The cgroup path starts with a slash, so it is appended straight to kUnified. Writing the same
  // file again stands for a counter's next value.
  void unit(const std::string& cgroup, const std::string& file, const std::string& text) {
    tree.write(std::string(kUnified) + cgroup + "/" + file, text);
  }
  std::map<std::string, UnitFigures> sample(const std::vector<std::pair<std::string, std::string>>& units) {
    // The time limit comes from the real clock, ten seconds ahead, while the readings are stamped
    // from the hand-moved one.
    auto got = sampler.sample(units, SampleClock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::map<std::string, UnitFigures>{});
  }
};

TEST(ServicesCgroup, FindsTheUnifiedTreeOfEitherLayout) {
  TempTree unified_only;
  unified_only.write("sys/fs/cgroup/cgroup.controllers", "cpu memory\n");
  EXPECT_EQ(find_unified_cgroup(unified_only.roots()), unified_only / "sys/fs/cgroup");
  TempTree hybrid;
  hybrid.write("sys/fs/cgroup/memory/memory.usage_in_bytes", "1\n");
  // The controllers file is blank here: its presence marks the tree, not its contents. The memory
  // directory beside it must not be chosen.
  hybrid.write("sys/fs/cgroup/unified/cgroup.controllers", "\n");
  EXPECT_EQ(find_unified_cgroup(hybrid.roots()), hybrid / "sys/fs/cgroup/unified");
  TempTree none;
  EXPECT_FALSE(find_unified_cgroup(none.roots()));
}

TEST(ServicesCgroup, RatesAreOverTheReadingsOwnTime) {
  CgroupTree t;
  const std::string ssh = "/system.slice/ssh.service";
  t.unit(ssh, "cpu.stat", "usage_usec 1000000\nuser_usec 1\n");
  // Bytes are summed over the devices: 1000 + 24 = 1024 read and 0 + 4096 = 4096 written.
  t.unit(ssh, "io.stat", "8:0 rbytes=1000 wbytes=0 rios=1\n259:0 rbytes=24 wbytes=4096 rios=2\n");
  t.unit(ssh, "pids.current", "3\n");
  t.unit(ssh, "cgroup.procs", "1\n");
  const std::vector<std::pair<std::string, std::string>> units = {{"ssh.service", ssh}};

  t.now = SampleClock::time_point(std::chrono::seconds(100));
  // Taken by value, because the returned map is gone at the end of this statement.
  auto first = t.sample(units).at("ssh.service");
  EXPECT_FALSE(first.cpu_usage);  // no rate on a first reading
  EXPECT_FALSE(first.read_bytes);
  EXPECT_EQ(first.tasks, 3u);
  EXPECT_FALSE(first.memory);  // no memory controller

  // Two seconds later: half a processor, 2048 B/s read, 1000 B/s written.
  t.unit(ssh, "cpu.stat", "usage_usec 2000000\n");
  // The sums are now 5120 read and 6096 written, so 4096 and 2000 more; over two seconds that is
  // 2048 and 1000 a second. The processor counter grew by 1,000,000 µs in the same two seconds,
  // which is 50 percent.
  t.unit(ssh, "io.stat", "8:0 rbytes=5096 wbytes=0\n259:0 rbytes=24 wbytes=6096\n");
  t.now += std::chrono::seconds(2);
  auto second = t.sample(units).at("ssh.service");
  EXPECT_EQ(second.cpu_usage, 50.0);
  EXPECT_EQ(second.read_bytes, 2048u);
  EXPECT_EQ(second.written_bytes, 1000u);
}

TEST(ServicesCgroup, MissingPartsAreNullNeverAnError) {
  CgroupTree t;
  const std::string cron = "/system.slice/cron.service";
  t.unit(cron, "cpu.stat", "usage_usec 10\n");
  t.unit(cron, "memory.current", "5242880\n");
  t.unit(cron, "cgroup.threads", "10\n11\n");
  // Adds a third thread in a child cgroup, so a count of cron's own file alone would give 2.
  t.unit(cron + "/child", "cgroup.threads", "12\n");
  t.unit(cron + "/child", "cpu.stat", "usage_usec 1\n");
  const std::string gone = "/system.slice/gone.service";
  t.unit(gone, "cpu.stat", "usage_usec 10\n");
  t.unit(gone, "pids.current", "1\n");
  // The last two units have no files: one cgroup never existed, and the other path climbs out with
  // "..". Both must still get an entry, or at() below would throw.
  const std::vector<std::pair<std::string, std::string>> units = {
      {"cron.service", cron}, {"gone.service", gone}, {"never.service", "/system.slice/never.service"},
      {"odd.service", "/system.slice/../../etc"}};
  t.now = SampleClock::time_point(std::chrono::seconds(1));
  auto first = t.sample(units);
  // No pids controller: the threads of the whole subtree.
  EXPECT_EQ(first.at("cron.service").tasks, 3u);
  // The controllers file of this tree does not list memory; the figure comes from the unit's own
  // memory.current.
  EXPECT_EQ(first.at("cron.service").memory, 5242880u);
  // No io controller: null, not 0.
  EXPECT_FALSE(first.at("cron.service").read_bytes);
  EXPECT_EQ(first.at("gone.service").tasks, 1u);
  EXPECT_EQ(first.at("never.service"), UnitFigures{});
  EXPECT_EQ(first.at("odd.service"), UnitFigures{});

  // The unit disappears between two samples but stays in the list. Its entry must be empty,
  // without the task count of 1 left over from the first sample.
  std::filesystem::remove_all(t.tree / (std::string(kUnified) + gone));
  t.now += std::chrono::seconds(1);
  auto second = t.sample(units);
  EXPECT_EQ(second.at("gone.service"), UnitFigures{});
  // The counter stayed at 10, so the rate is 0, which is a value and not null. The vanished unit
  // must not spoil this one.
  EXPECT_TRUE(second.at("cron.service").cpu_usage.has_value());
}

// Each counter is judged by itself. Processor time fell from 5000 to 100 and bytes read from 10 to
// 5, so neither has a rate; bytes written rose from 10 to 20 in one second, giving 10. Subtracting
// unsigned counters that went back would wrap to a huge figure.
TEST(ServicesCgroup, ACounterThatWentBackIsAFirstReading) {
  CgroupReading before{true, SampleClock::time_point(std::chrono::seconds(1)), 5000, std::nullopt, 10, 10, 1};
  CgroupReading now{true, SampleClock::time_point(std::chrono::seconds(2)), 100, std::nullopt, 5, 20, 1};
  const UnitFigures f = figures_between(&before, now);
  EXPECT_FALSE(f.cpu_usage);
  EXPECT_FALSE(f.read_bytes);
  EXPECT_EQ(f.written_bytes, 10u);
  // The same instant twice gives no rate rather than a division by zero.
  EXPECT_FALSE(figures_between(&now, now).cpu_usage);
}

}  // namespace
}  // namespace orbel::services
