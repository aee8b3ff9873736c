/*
 * Follows meminfo text through three stages: parse_meminfo turns it into optional byte figures,
 * apply_meminfo folds those into a MemoryFigures that may hold earlier values, and refresh_memory
 * does both from a machine's tree. Several tests start from non-zero figures or apply twice to one
 * object, because what survives from the reading before is part of the contract.
 */
#include <gtest/gtest.h>

#include <array>

#include "meminfo.h"

namespace orbel {
namespace {

// A literal with its embedded NULs.
template <std::size_t N>
constexpr std::string_view bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, hence N - 1. Building the view from a plain pointer would
  // stop at the first embedded NUL and leave the binary case empty.
  return {text, N - 1};
}

constexpr std::uint64_t kKiB = 1024;

struct MeminfoCase {
  const char* what;
  std::string_view text;
  MeminfoValues expected;
};

TEST(ParseMeminfo, ReadsKiBFiguresAndIgnoresGarbage) {
  // Two kinds of too large differ: 18446744073709551615 fits 64 bits and only its product with
  // 1024 overflows, so it is held at the maximum; the 23-digit number does not fit at all and
  // gives no figure.
  const MeminfoCase cases[] = {
      {"typical", "MemTotal: 100 kB\nMemFree: 10 kB\nMemAvailable: 60 kB\nSwapTotal: 50 kB\nSwapFree: 20 kB\n",
       {100 * kKiB, 60 * kKiB, 10 * kKiB, {}, {}, 50 * kKiB, 20 * kKiB, {}}},
      {"empty", "", {}},
      {"no unit is not a figure", "MemTotal: 100\nHugePages_Total: 5\n", {}},
      {"negative and fraction", "MemTotal: -5 kB\nMemAvailable: 1.5 kB\n", {}},
      {"first line of a key wins", "MemTotal: 1 kB\nMemTotal: 2 kB\n", {kKiB, {}, {}, {}, {}, {}, {}, {}}},
      {"no colon, no newline at end", "MemTotal 7 kB\nSwapTotal:\t3 kB", {{}, {}, {}, {}, {}, 3 * kKiB, {}, {}}},
      {"overflowing kB held at the top", "MemTotal: 18446744073709551615 kB\n",
       {~std::uint64_t{0}, {}, {}, {}, {}, {}, {}, {}}},
      {"too large to parse", "MemTotal: 99999999999999999999999 kB\n", {}},
      {"binary junk", bytes("\0\xff:kB\n:\n::kB"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_meminfo(c.text), c.expected) << c.what;
  }
}

TEST(ApplyMeminfo, UnreadableZeroesMemoryButKeepsSwap) {
  MemoryFigures m{1, 2, 300, 40, 7, 8, 9};
  apply_meminfo(m, std::nullopt);
  EXPECT_EQ(m, (MemoryFigures{0, 0, 300, 40, {}, {}, {}}));
}

// SwapTotal comes without SwapFree, so the new 8 kB is not taken either: total and used change as
// a pair, and 300 and 40 both stay.
TEST(ApplyMeminfo, SwapKeepsPreviousValuesWhenEitherFigureIsMissing) {
  MemoryFigures m{0, 0, 300, 40, {}, {}, {}};
  apply_meminfo(m, std::string("MemTotal: 10 kB\nMemAvailable: 4 kB\nSwapTotal: 8 kB\n"));
  EXPECT_EQ(m, (MemoryFigures{10 * kKiB, 4 * kKiB, 300, 40, {}, {}, {}}));
  EXPECT_EQ(m.used(), 6 * kKiB);
}

// The make-up of memory in use; a kernel that leaves a figure out leaves it unknown, not 0.
TEST(ApplyMeminfo, ReadsTheMakeUpOfMemory) {
  MemoryFigures m;
  apply_meminfo(m, std::string("MemTotal: 100 kB\nMemAvailable: 60 kB\nBuffers: 5 kB\nCached: 20 kB\nShmem: 3 kB\n"));
  EXPECT_EQ(m.cached, 20 * kKiB);
  EXPECT_EQ(m.buffers, 5 * kKiB);
  EXPECT_EQ(m.shared, 3 * kKiB);
  // The same object is applied to again, so the buffers and shared figures of the first text must
  // be cleared, not carried over.
  apply_meminfo(m, std::string("MemTotal: 100 kB\nMemAvailable: 60 kB\nCached: 20 kB\n"));
  EXPECT_EQ(m.buffers, std::nullopt);
  EXPECT_EQ(m.shared, std::nullopt);
}

// Unsigned 8 kB minus 9 kB would otherwise wrap to nearly 2^64.
TEST(ApplyMeminfo, SwapUsedIsFlooredAtZero) {
  MemoryFigures m;
  apply_meminfo(m, std::string("SwapTotal: 8 kB\nSwapFree: 9 kB\n"));
  EXPECT_EQ(m.swap_total, 8 * kKiB);
  EXPECT_EQ(m.swap_used, 0u);
}

TEST(ApplyMeminfo, WithoutMemAvailableEstimatesFromFreeAndCache) {
  MemoryFigures m;
  // 10 free + 5 buffers + 20 cached = 35 kB.
  apply_meminfo(m, std::string("MemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 5 kB\nCached: 20 kB\n"));
  EXPECT_EQ(m.available, 35 * kKiB);
  // The estimate never passes the installed figure.
  apply_meminfo(m, std::string("MemTotal: 100 kB\nMemFree: 90 kB\nCached: 20 kB\n"));
  EXPECT_EQ(m.available, 100 * kKiB);
  EXPECT_EQ(m.used(), 0u);
  // A sum past 2^64 holds at the largest value instead of wrapping to a small one.
  apply_meminfo(m, std::string("MemTotal: 100 kB\nMemFree: 18014398509481983 kB\nBuffers: 18014398509481983 kB\n"));
  EXPECT_EQ(m.available, 100 * kKiB);
  EXPECT_EQ(m.used(), 0u);
}

TEST(MemoryFigures, UsedNeverWraps) {
  EXPECT_EQ((MemoryFigures{10, 20, 0, 0, {}, {}, {}}).used(), 0u);
  EXPECT_EQ((MemoryFigures{20, 5, 0, 0, {}, {}, {}}).used(), 15u);
}

struct MachineCase {
  const char* machine;
  std::array<std::uint64_t, 4> expected;  // total, available, swap total, swap used
};

TEST(RefreshMemory, FixtureMachines) {
  const MachineCase cases[] = {
      {"intel-laptop", {16318480 * kKiB, 9876544 * kKiB, 8388604 * kKiB, 388604 * kKiB}},
      {"amd-desktop", {32803420 * kKiB, 27262976 * kKiB, 0, 0}},
      // An old kernel's file: no MemAvailable and no swap lines.
      {"bare-container", {2014732 * kKiB, (812344 + 20480 + 512000) * kKiB, 7, 3}},
      {"no-such-machine", {0, 0, 7, 3}},
  };
  for (const auto& c : cases) {
    // Swap starts at 7 and 3 to tell kept from zeroed: amd-desktop must overwrite them with 0,
    // while the trees without swap figures must leave them.
    MemoryFigures m{0, 0, 7, 3, {}, {}, {}};
    refresh_memory(m, MachineRoots::under(std::filesystem::path(ORBEL_FIXTURES) / c.machine));
    EXPECT_EQ((std::array{m.total, m.available, m.swap_total, m.swap_used}), c.expected) << c.machine;
  }
}

}  // namespace
}  // namespace orbel
