#include "machine_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "../support/temp_tree.h"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orbel {
namespace {

namespace fs = std::filesystem;

class MachineFileTest : public ::testing::Test {
 protected:
  testing::TempTree tree_;
  const fs::path& dir_ = tree_.root();
};

TEST_F(MachineFileTest, RegularFilesAreReadUpToTheBound) {
  std::ofstream(dir_ / "text", std::ios::binary) << std::string(10000, 'a');
  const struct {
    std::size_t limit;
    std::size_t size;
    bool cut;
  } cases[] = {{0, 0, true}, {1, 1, true}, {9999, 9999, true}, {10000, 10000, false}, {1 << 20, 10000, false}};
  for (const auto& c : cases) {
    const auto read = read_machine_text(AT_FDCWD, (dir_ / "text").c_str(), c.limit);
    ASSERT_TRUE(read) << c.limit;
    EXPECT_EQ(read->text, std::string(c.size, 'a')) << c.limit;
    EXPECT_EQ(read->cut, c.cut) << c.limit;
  }
  std::ofstream(dir_ / "empty");
  EXPECT_EQ(read_machine_file(dir_ / "empty", 10), "");
}

TEST_F(MachineFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink("/dev/urandom", dir_ / "random");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  for (const char* name : {"fifo", "zero", "random", "folder", "loop-a", "missing"}) {
    EXPECT_EQ(read_machine_file(dir_ / name, 1 << 20), std::nullopt) << name;
    char buf[64];
    EXPECT_EQ(read_machine_file_into(AT_FDCWD, (dir_ / name).c_str(), buf, sizeof buf), std::nullopt) << name;
  }
}

TEST_F(MachineFileTest, ProcFilesComeWholeThoughTheyReportNoSize) {
  // /proc/self/mountinfo comes a page at a time; a short read is not its end.
  const auto text = read_machine_file("/proc/self/mountinfo", kTableLimit);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->empty());
  EXPECT_EQ(text->back(), '\n');
  char buf[4096];
  const auto stat = read_machine_file_into(AT_FDCWD, "/proc/self/stat", buf, sizeof buf);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->back(), '\n');
}

}  // namespace
}  // namespace orbel
