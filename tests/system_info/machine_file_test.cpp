#include "machine_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/temp_tree.h"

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

// Opening a device acts on it (a tape rewinds, a watchdog arms), so what is
// not a regular file must be refused before it is ever opened. inotify reports
// every real open of the FIFO, and none of the type check's O_PATH look.
TEST_F(MachineFileTest, WhatIsNotARegularFileIsNeverOpened) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir_ / "fifo").c_str(), IN_OPEN), 0);
  const auto opens = [&] {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    return n > 0 ? n / static_cast<ssize_t>(sizeof(inotify_event)) : 0;
  };
  ::close(::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_GT(opens(), 0) << "inotify does not see opens here";
  for (const char* name : {"fifo", "link-to-fifo"}) {
    EXPECT_EQ(open_machine_file(AT_FDCWD, (dir_ / name).c_str()), -1) << name;
    EXPECT_EQ(read_machine_file(dir_ / name, 1 << 20), std::nullopt) << name;
    char buf[64];
    EXPECT_EQ(read_machine_file_into(AT_FDCWD, (dir_ / name).c_str(), buf, sizeof buf), std::nullopt) << name;
    EXPECT_EQ(opens(), 0) << name << " was opened";
  }
  // Files under a procfs folder are opened at once, but a link there (a
  // process's fd/N) is looked at first like any other.
  const int held = ::open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  opens();
  const int fds = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fds, 0);
  const std::string entry = std::to_string(held);
  EXPECT_EQ(open_machine_file(fds, entry.c_str()), -1);
  char buf[64];
  EXPECT_EQ(read_machine_file_into(fds, entry.c_str(), buf, sizeof buf), std::nullopt);
  EXPECT_EQ(opens(), 0) << "/proc/self/fd/" << entry << " was opened";
  const int self = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(self, 0);
  EXPECT_TRUE(read_machine_file_into(self, "stat", buf, sizeof buf));
  EXPECT_TRUE(read_machine_file_into(self, "task/../stat", buf, sizeof buf));
  EXPECT_EQ(open_machine_file(self, "task"), -1);  // a folder
  ::close(self);
  ::close(fds);
  ::close(held);
  ::close(watch);
}

TEST_F(MachineFileTest, ProcFilesComeWholeThoughTheyReportNoSize) {
  // seq_file texts come a page at a time, so a short read is not their end.
  // Enough mappings of our own (alternate protections keep them apart) make
  // /proc/self/maps several pages long; every one of them must be in the text.
  const long page = ::sysconf(_SC_PAGESIZE);
  constexpr int kMappings = 256;
  char* area = static_cast<char*>(::mmap(nullptr, page * kMappings, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  for (int i = 1; i < kMappings; i += 2) ASSERT_EQ(::mprotect(area + i * page, page, PROT_NONE), 0);
  const auto text = read_machine_file("/proc/self/maps", kTableLimit);
  ASSERT_TRUE(text);
  EXPECT_GT(text->size(), 4u * 4096);
  EXPECT_EQ(text->back(), '\n');
  for (int i = 0; i < kMappings; ++i) {
    char start[32];
    std::snprintf(start, sizeof start, "\n%lx-", reinterpret_cast<unsigned long>(area + i * page));
    EXPECT_NE(text->find(start), std::string::npos) << "mapping " << i << " missing";
  }
  ::munmap(area, page * kMappings);

  char buf[4096];
  const auto stat = read_machine_file_into(AT_FDCWD, "/proc/self/stat", buf, sizeof buf);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->back(), '\n');
}

}  // namespace
}  // namespace orbel
