/*
 * Feeds parse_os_release one literal text, then runs the identity readers over fixture machine
 * trees. Each tree becomes a MachineRoots, and the combined read_identity and the four
 * single-figure readers are held to the same expected row, so the two routes cannot drift apart.
 */
#include <gtest/gtest.h>

#include "identity.h"
#include "../support/fixtures.h"

namespace orbel {
namespace {

using testing::fixture;

TEST(ParseOsRelease, ShellQuoting) {
  const auto release = parse_os_release(
      "NAME=\"Debian GNU/Linux\"\n"
      "# comment=1\n"
      "ID=debian\n"
      "VERSION='12 (bookworm)'\n"
      "  PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"  \n"
      "BROKEN=\"unterminated\n"
      "BAD KEY=1\n"
      "=novalue\n"
      "EMPTY=\n"
      "ID=overridden\n"
      "NOEQUALS\n"
      "\xff\xfe=\x01\n");
  // Of the two ID lines the later one wins. Left out altogether are the comment, the unterminated
  // quote, the key with a space, the empty key, the line without "=" and the non-ASCII key, while
  // EMPTY stays with an empty value.
  const OsRelease expected = {{"NAME", "Debian GNU/Linux"}, {"ID", "overridden"},   {"VERSION", "12 (bookworm)"},
                              {"PRETTY_NAME", "Say \"hi\" \\ $x"}, {"EMPTY", ""}};
  EXPECT_EQ(release, expected);
}

TEST(ReadIdentity, FixtureMachines) {
  struct Case {
    const char* machine;
    IdentityTexts expected;
  };
  const Case cases[] = {
      {"intel-laptop", {"orbel-laptop", "6.1.0-18-amd64", "12", "Debian GNU/Linux"}},
      // Only /usr/lib/os-release, and a rolling release without VERSION_ID.
      {"amd-desktop", {"ryzen-box", "6.6.8-arch1-1", "rolling", "Arch Linux"}},
      {"bare-container", {"3f2a9c1b7d4e", std::nullopt, std::nullopt, std::nullopt}},
      {"no-such-machine", {}},
  };
  for (const auto& c : cases) {
    const MachineRoots roots = MachineRoots::under(fixture(c.machine));
    EXPECT_EQ(read_identity(roots), c.expected) << c.machine;
    EXPECT_EQ(read_hostname(roots), c.expected.hostname) << c.machine;
    EXPECT_EQ(read_kernel_version(roots), c.expected.kernel_version) << c.machine;
    EXPECT_EQ(read_os_version(roots), c.expected.os_version) << c.machine;
    EXPECT_EQ(read_os_name(roots), c.expected.name) << c.machine;
  }
}

}  // namespace
}  // namespace orbel
