/*
 * Builds a process table from the running machine and checks the test's own entry against what the
 * system calls report; refresh lists the processes, then read_details fills the texts, such as
 * user and command line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "process_table.h"

namespace orbel {
namespace {

TEST(ProcessTableLive, FindsThisProcessWithItsParent) {
  ProcessTable table{MachineRoots{}};
  table.refresh();
  table.read_details();
  const auto& entries = table.entries();
  const auto self = entries.find(static_cast<std::uint32_t>(::getpid()));
  // Stops here when the pid is absent, since self is dereferenced below.
  ASSERT_NE(self, entries.end());
  EXPECT_EQ(self->second.parent, static_cast<std::uint32_t>(::getppid()));
  EXPECT_GT(self->second.memory, 0u);
  EXPECT_GE(self->second.virtual_memory, self->second.memory);
  EXPECT_EQ(self->second.status.kind, ProcessState::Kind::Run);
  EXPECT_EQ(self->second.user_id, std::to_string(::getuid()));
  EXPECT_GT(self->second.start_time, 1600000000u);
  ASSERT_TRUE(self->second.exe);
  EXPECT_FALSE(self->second.cmd.empty());
}

}  // namespace
}  // namespace orbel
