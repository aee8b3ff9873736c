/*
 * Feeds fixed text to the parsers of procfs files, NUL-separated lists and passwd, and compares
 * the results, with no real process involved. The cases set how much damage each parser takes: a
 * stat line with a missing or bad needed field is refused whole, while status ids go unset one by
 * one and io counts survive a cut later line. Bad passwd lines are skipped and the rest still
 * count.
 */
#include "process_parsers.h"

#include <gtest/gtest.h>

#include <string>

namespace orbel {
namespace {

using namespace std::string_literals;

// Continues a stat line from field 16, so a head must end with stime, field 15. That puts
// starttime (360000) at field 22, vsize at 23 and rss at 24; one figure more or less in a head
// shifts them all.
constexpr const char* kTail =
    " 0 0 20 0 1 0 360000 2147483648 25600 18446744073709551615 1 2 3 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";

std::string stat_line(const std::string& head) { return head + kTail; }

TEST(ProcStatParser, ReadsFieldsAroundAnyCommand) {
  struct Case {
    std::string text;
    std::string comm;
  };
  // The command runs from the first "(" to the last ")", since it may itself hold brackets, spaces
  // and digits: in "((a) b)) R" it is "(a) b)". Stopping at the first ")" would take "b))" for the
  // state.
  const Case cases[] = {
      {stat_line("1234 ((a) b)) R 1 1234 1234 34817 -1 4194560 1200 0 3 0 1500 500"), "(a) b)"},
      {stat_line("1234 (two words) R 1 1234 1234 34817 -1 4194560 1200 0 3 0 1500 500"), "two words"},
      {stat_line("1234 () R 1 1234 1234 34817 -1 4194560 1200 0 3 0 1500 500"), ""},
      {stat_line("1234 ()) R 1 1234 1234 34817 -1 4194560 1200 0 3 0 1500 500"), ")"},
      {stat_line("1234 (x 1 2 3) R 1 1234 1234 34817 -1 4194560 1200 0 3 0 1500 500"), "x 1 2 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto st = parse_proc_stat(c.text);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->pid, 1234u);
    EXPECT_EQ(st->comm, c.comm);
    EXPECT_EQ(st->state, 'R');
    EXPECT_EQ(st->ppid, 1u);
    EXPECT_EQ(st->session, 1234u);
    EXPECT_EQ(st->flags, 4194560u);
    EXPECT_EQ(st->utime, 1500u);
    EXPECT_EQ(st->stime, 500u);
    EXPECT_EQ(st->starttime, 360000u);
    EXPECT_EQ(st->vsize, 2147483648u);
    EXPECT_EQ(st->rss, 25600u);
  }
  // nice (field 19) is signed.
  for (const auto& [nice, expected] : {std::pair{"-20", -20}, {"19", 19}, {"0", 0}, {"-5", -5}}) {
    // This line ends one field after rss, so the later fields are not required.
    const std::string line = "7 (n) S 1 7 7 0 -1 4194560 0 0 0 0 1 1 0 0 20 " + std::string(nice) +
                             " 1 0 360000 2147483648 25600 18446744073709551615\n";
    const auto st = parse_proc_stat(line);
    ASSERT_TRUE(st) << line;
    EXPECT_EQ(st->nice, expected);
    EXPECT_EQ(st->starttime, 360000u);
  }
}

TEST(ProcStatParser, RefusesCutAndGarbledLines) {
  const std::string good = stat_line("7 (sleep) S 1 1 1 0 -1 4194560 1 0 0 0 0 0");
  // Apart from the plainly cut ones, each line has one defect. A negative ppid and a utime past 64
  // bits are refused, not wrapped or clamped.
  const std::string cases[] = {
      "",
      "garbage",
      "7 (sleep",
      "7 sleep) S 1",
      "7 (sleep)",
      "7 (sleep) S",
      "(sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 6 7",
      good.substr(0, good.find(" 2147483648")),                   // ends before vsize
      "7 (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 x 6 7",  // starttime not a number
      "7 (sleep) S -1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 6 7",
      "7 (sleep) S 1 1 1 0 -1 0 0 0 0 0 99999999999999999999 0 0 0 20 0 1 0 5 6 7",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_proc_stat(text));
  }
  // The uncut line parses, so its shortened copy above was refused for the cut alone.
  EXPECT_TRUE(parse_proc_stat(good));
}

TEST(ProcStatusParser, ReadsRealAndEffectiveIds) {
  // The columns are real, effective, saved and filesystem id; the first two are wanted. Here a
  // user's sudo has real uid 1000 and effective uid 0.
  const auto owner = parse_proc_status_owner(
      "Name:\tsudo\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t1000\t0\t0\t0\nGid:\t1000\t27\t27\t27\n"
      "Groups:\t4 27\n");
  EXPECT_EQ(owner.uid, 1000u);
  EXPECT_EQ(owner.euid, 0u);
  EXPECT_EQ(owner.gid, 1000u);
  EXPECT_EQ(owner.egid, 27u);

  // "Uid:" must start the line; other keys that merely contain it are not ids.
  const auto odd = parse_proc_status_owner("NotUid:\t5\t5\nUid:\t7\nGid:\tx\n");
  // One column gives the real id and leaves the effective one unset, rather than copying it or
  // failing the whole text.
  EXPECT_EQ(odd.uid, 7u);
  EXPECT_FALSE(odd.euid);
  EXPECT_FALSE(odd.gid);
  EXPECT_FALSE(odd.egid);

  const auto none = parse_proc_status_owner("");
  EXPECT_FALSE(none.uid);
  EXPECT_FALSE(none.gid);
}

TEST(ProcIoParser, ReadsTransferAndDiskCounts) {
  const auto io = parse_proc_io(
      "rchar: 5000\nwchar: 7000\nsyscr: 1\nsyscw: 2\nread_bytes: 4096\nwrite_bytes: 8192\n"
      "cancelled_write_bytes: 0\n");
  ASSERT_TRUE(io);
  EXPECT_EQ(io->rchar, 5000u);
  EXPECT_EQ(io->wchar, 7000u);
  EXPECT_EQ(io->read_bytes, 4096u);
  EXPECT_EQ(io->write_bytes, 8192u);
  EXPECT_EQ(io->cancelled_write_bytes, 0u);
  // One known key is enough for a result. The cancelled count may exceed the written one and is
  // reported as read, with no subtraction.
  EXPECT_EQ(parse_proc_io("write_bytes: 10\ncancelled_write_bytes: 4096\n")->cancelled_write_bytes, 4096u);

  EXPECT_FALSE(parse_proc_io(""));
  EXPECT_FALSE(parse_proc_io("rchar: lots\n"));
  // The text breaks off inside a key: the finished line counts, and wchar stays 0.
  const auto cut = parse_proc_io("rchar: 12\nwch");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->rchar, 12u);
  EXPECT_EQ(cut->wchar, 0u);
}

TEST(NulSplit, KeepsEmptyArgumentsAndRawBytes) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  };
  // A NUL ends an argument, so two in a row hold an empty one between them, and a last piece
  // without a NUL still counts. Bytes that are not UTF-8 pass unchanged. The s suffix keeps the
  // literals from ending at their first NUL.
  const Case cases[] = {
      {"", {}},
      {"\0"s, {""}},
      {"a\0"s, {"a"}},
      {"a\0\0b\0"s, {"a", "", "b"}},
      {"no trailing nul"s, {"no trailing nul"}},
      {"caf\xe9\0x\xff\0"s, {"caf\xe9", "x\xff"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_nul(c.text), c.parts);
  }
}

// A process that cleared its arguments leaves megabytes of NULs: the list
// keeps what holds something, not millions of empty strings.
TEST(NulSplit, SparseTextKeepsItsEntriesWithinTheBound) {
  const std::string sparse = "name\0"s + std::string(4 << 20, '\0') + "last\0"s;
  EXPECT_EQ(split_nul(sparse), (std::vector<std::string>{"name", "last"}));
  // Past the bound even a list of nothing but empty arguments comes out empty, whereas a single
  // NUL gives one empty argument.
  EXPECT_TRUE(split_nul(std::string(4 << 20, '\0')).empty());

  // Up to the bound, empty arguments are kept as they stand.
  const std::string at_bound = "a"s + std::string(kNulListEntries - 1, '\0');
  // The first NUL closes "a" and each of the other kNulListEntries - 2 closes an empty argument,
  // which makes kNulListEntries - 1 in all.
  EXPECT_EQ(split_nul(at_bound).size(), kNulListEntries - 1);

  // Past it, the first entries that hold something, as many as the bound.
  std::string many;
  // Every number is followed by an empty argument. The bound applies after those are dropped, so 0
  // to kNulListEntries - 1 remain; counting them too would end the list at about half that.
  for (std::size_t i = 0; i < 3 * kNulListEntries; ++i) many += std::to_string(i) + '\0' + '\0';
  const auto parts = split_nul(many);
  ASSERT_EQ(parts.size(), kNulListEntries);
  EXPECT_EQ(parts.front(), "0");
  EXPECT_EQ(parts.back(), std::to_string(kNulListEntries - 1));
}

TEST(PasswdParser, NamesByUid) {
  // For a repeated uid the first line wins, so 1000 is "ana" and not "again". Comments, empty
  // names, uids that are not numbers and short lines are skipped, and the last line needs no
  // newline.
  const auto names = parse_passwd_names(
      "root:x:0:0:root:/root:/bin/bash\n"
      "# a comment\n"
      "ana:x:1000:1000:Ana,,,:/home/ana:/bin/bash\n"
      "again:x:1000:1000::/:/bin/sh\n"
      ":x:5:5::/:/bin/sh\n"
      "bad:x:uid:1::/:/bin/sh\n"
      "short:x\n"
      "last:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin");
  EXPECT_EQ(names, (std::map<std::uint32_t, std::string>{{0, "root"}, {1000, "ana"}, {65534, "last"}}));
}

TEST(MachineStatParser, TotalsCountsAndBootTime) {
  const auto machine = parse_proc_stat_machine(
      "cpu  100 1 50 1000 10 0 5 2 40 3\n"
      "cpu0 50 1 25 500 5 0 2 1 20 1\n"
      "cpu1 50 0 25 500 5 0 3 1 20 2\n"
      "intr 99 1 2 3\nctxt 5\nbtime 1700000000\nprocesses 9\n");
  EXPECT_EQ(machine.total_ticks, 100u + 1 + 50 + 1000 + 10 + 0 + 5 + 2);  // guest time already in user
  // Only the numbered lines count as processors, not the "cpu" sum above them.
  EXPECT_EQ(machine.cpu_count, 2u);
  EXPECT_EQ(machine.boot_time, 1700000000u);

  // Starting with "cpu" is not enough: "cpufreq" is neither the sum nor a processor.
  const auto empty = parse_proc_stat_machine("cpufreq 1\n");
  EXPECT_EQ(empty.total_ticks, 0u);
  EXPECT_EQ(empty.cpu_count, 0u);
  EXPECT_FALSE(empty.boot_time);

  // The fraction is dropped: 3600.42 gives 3600.
  EXPECT_EQ(parse_proc_uptime("3600.42 25000.10\n"), 3600u);
  EXPECT_FALSE(parse_proc_uptime("up"));
}

TEST(StateLetters, MapOntoRecordStates) {
  using K = ProcessState::Kind;
  // Case matters: 'T' is stopped, 't' is stopped by a tracer.
  const std::pair<char, K> cases[] = {
      {'R', K::Run},    {'S', K::Sleep},    {'D', K::UninterruptibleDiskSleep},
      {'T', K::Stop},   {'t', K::Tracing},  {'Z', K::Zombie},
      {'X', K::Dead},   {'x', K::Dead},     {'K', K::Wakekill},
      {'W', K::Waking}, {'P', K::Parked},   {'I', K::Idle},
  };
  for (const auto& [letter, kind] : cases) {
    EXPECT_EQ(process_state_from_letter(letter), (ProcessState{kind, 0})) << letter;
  }
  // An unknown letter is kept beside the kind, where known ones leave 0.
  EXPECT_EQ(process_state_from_letter('?'), (ProcessState{K::Unknown, '?'}));
  EXPECT_EQ(process_state_text(K::UninterruptibleDiskSleep), "UninterruptibleDiskSleep");
  EXPECT_EQ(process_state_text(K::Unknown), "Unknown");
}

}  // namespace
}  // namespace orbel
