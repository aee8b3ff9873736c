/*
 * Checks how a mount table becomes the list of disks, from single text lines up to whole machine
 * trees. The first tests take the pure helpers one by one: line parsing, escape decoding, cutting
 * a partition name down to its disk, and the filter on mounts. The later ones run list_volumes
 * over fixture trees, with sizes() supplying made-up space figures by mount point, so results do
 * not depend on the host. Only the last test reads the real machine, and it therefore checks
 * limits instead of exact values.
 */
#include <gtest/gtest.h>

#include <map>

#include "mountinfo.h"
#include "volumes.h"
#include "../support/fixtures.h"

namespace orbel {
namespace {

using testing::fixture;

// The three lines carry two, one and no fields before the lone "-", so the type and source must be
// located from that separator and not by a fixed position. Escapes are decoded in the root, the
// mount point and the source alike: \141 is octal for 97, which turns "/dev/sd\141" into
// "/dev/sda".
TEST(ParseMountinfo, FieldsEscapesAndOptionalTags) {
  const auto mounts = parse_mountinfo(
      "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
      "37 35 0:21 / /proc rw - proc proc rw\n"
      "38 35 8:1 /a\\134b /back\\011slash rw - vfat /dev/sd\\141 rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0], (MountRecord{98, 0, "/mnt1", "/mnt/my disk", "ext3", "/dev/root"}));
  EXPECT_EQ(mounts[1], (MountRecord{0, 21, "/", "/proc", "proc", "proc"}));
  EXPECT_EQ(mounts[2], (MountRecord{8, 1, "/a\\b", "/back\tslash", "vfat", "/dev/sda"}));
}

// A line is dropped whole when a part is unusable, even the leading mount id, which the record
// does not keep. The minor 99999999999 is rejected because it does not fit in 32 bits, not wrapped
// to some other device.
TEST(ParseMountinfo, MalformedLinesAreSkipped) {
  const char* lines[] = {
      "",
      "36 35 98:0 /mnt1 /mnt2 rw master:1 ext3 /dev/root rw",  // no separator
      "36 35 98:0 /mnt1 /mnt2 rw - ext3",                      // no source
      "36 35 980 /mnt1 /mnt2 rw - ext3 /dev/root rw",          // no colon in the device
      "36 35 x:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",
      "36 35 98:99999999999 / / rw - ext3 /dev/root rw",
      "a 35 98:0 / / rw - ext3 /dev/root rw",
      "\xff\xfe - - - - - - - -",
  };
  for (const char* line : lines) EXPECT_TRUE(parse_mountinfo(line).empty()) << line;
}

// A sequence that does not decode stays as written, backslash included. \400 would be 256, more
// than a byte holds; 8 is no octal digit; and "\04" is one digit short of the three required.
TEST(DecodeEscapes, OnlyWellFormedEscapesAreDecoded) {
  const std::pair<const char*, const char*> octal[] = {
      {"a\\040b", "a b"}, {"\\134", "\\"}, {"\\400", "\\400"}, {"\\08", "\\08"}, {"end\\04", "end\\04"}, {"\\", "\\"}};
  for (const auto& [in, out] : octal) EXPECT_EQ(decode_octal_escapes(in), out) << in;
  const std::pair<const char*, const char*> hex[] = {
      {"My\\x20Disk", "My Disk"}, {"\\x2F\\x2f", "//"}, {"\\xZZ", "\\xZZ"}, {"\\x2", "\\x2"}, {"\\y20", "\\y20"}};
  for (const auto& [in, out] : hex) EXPECT_EQ(decode_hex_escapes(in), out) << in;
}

// A disk whose own name ends in a digit marks its partitions with "p" and a number, so "nvme0n1p3"
// loses "p3" while "nvme0n1" keeps its final 1. "md127" and "dm-0" also stay whole, and "123" and
// "p1" are not cut down to nothing.
TEST(StripPartitionSuffix, NamesTheWholeDisk) {
  const std::pair<const char*, const char*> cases[] = {
      {"sda2", "sda"},     {"sdab12", "sdab"},     {"nvme0n1p3", "nvme0n1"}, {"mmcblk0p1", "mmcblk0"},
      {"vdb1", "vdb"},     {"xvda3", "xvda"},      {"nvme0n1", "nvme0n1"},   {"mmcblk0", "mmcblk0"},
      {"sda", "sda"},      {"dm-0", "dm-0"},       {"md127", "md127"},       {"123", "123"},
      {"", ""},            {"p1", "p1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_partition_suffix(in), out) << in;
}

// Type and source both have to pass: ext4 is refused on a loop, ram, zram or optical device. The
// device number cannot decide, since the btrfs row has major 0, just like overlay and tmpfs.
TEST(IsVolumeMount, OnlyBlockDeviceFileSystems) {
  const std::pair<MountRecord, bool> cases[] = {
      {{8, 1, "/", "/", "ext4", "/dev/sda1"}, true},
      {{0, 30, "/", "/", "btrfs", "/dev/nvme0n1p2"}, true},  // btrfs shows an anonymous device number
      {{8, 1, "/", "/data", "fuseblk", "/dev/sdb1"}, true},
      {{0, 50, "/", "/", "overlay", "overlay"}, false},
      {{7, 0, "/", "/snap/x", "squashfs", "/dev/loop0"}, false},
      {{7, 0, "/", "/img", "ext4", "/dev/loop12"}, false},
      {{1, 0, "/", "/ram", "ext2", "/dev/ram0"}, false},
      {{252, 0, "/", "/z", "ext4", "/dev/zram0"}, false},
      {{11, 0, "/", "/cd", "iso9660", "/dev/sr0"}, false},
      {{11, 0, "/", "/cd", "ext4", "/dev/sr0"}, false},
      {{0, 5, "/", "/dev", "devtmpfs", "udev"}, false},
      {{0, 25, "/", "/run", "tmpfs", "tmpfs"}, false},
      {{0, 25, "/", "/net", "nfs4", "server:/export"}, false},
      {{0, 0, "/", "/x", "ext4", "/dev/"}, false},
      {{8, 0, "/", "/lp", "ext4", "/dev/lp"}, true},  // "loop" needs its number to be a loop device
  };
  for (const auto& [mount, kept] : cases) EXPECT_EQ(is_volume_mount(mount), kept) << mount.source << " " << mount.fs_type;
}

// The returned function owns the table, so it stays usable after the call that built it. A path
// not in the table yields nullopt, as if its size could not be read.
VolumeSpaceFn sizes(std::map<std::string, VolumeSpace> table) {
  return [table = std::move(table)](const std::string& path) -> std::optional<VolumeSpace> {
    const auto it = table.find(path);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

// The snap, /run and /dev mounts are given sizes on purpose: their absence from the result then
// comes from the filter and not from a missing figure.
TEST(ListVolumes, IntelLaptop) {
  const auto disks = list_volumes(MachineRoots::under(fixture("intel-laptop")),
                                  sizes({{"/", {512110190592, 200000000000}},
                                         {"/boot/efi", {535805952, 530000000}},
                                         {"/media/orbel/USB STICK", {15504900096, 15000000000}},
                                         {"/snap/core22/1033", {77, 0}},
                                         {"/run", {1000, 500}},
                                         {"/dev", {1000, 1000}}}));
  const std::vector<DiskEntry> expected = {
      {DiskType::ssd(), "SYSTEM", "ext4", "/", 512110190592, 200000000000, false},
      {DiskType::ssd(), "", "vfat", "/boot/efi", 535805952, 530000000, false},
      // The stick's queue cannot be read; its label carries an escaped blank.
      {DiskType::unknown(-1), "USB STICK", "vfat", "/media/orbel/USB STICK", 15504900096, 15000000000, true},
  };
  // Comparing vectors checks the order of the entries too.
  EXPECT_EQ(disks, expected);
}

// /home and /srv/shared share one set of figures and both must appear, so entries are not merged
// by disk or label. /mnt/spare has a size, but its total of zero keeps it out.
TEST(ListVolumes, AmdDesktopBindMountsMappedDevicesAndEmptyVolumes) {
  const VolumeSpace home{4000787030016, 1000000000000};
  const auto disks = list_volumes(MachineRoots::under(fixture("amd-desktop")),
                                  sizes({{"/", {250059350016, 90000000000}},
                                         {"/boot/efi", {536870912, 500000000}},
                                         {"/home", home},
                                         {"/srv/shared", home},
                                         {"/backup", {2000398934016, 2000000000000}},
                                         {"/mnt/spare", {0, 0}},
                                         {"/mnt/old", {1000, 10}},
                                         {"/var/lib/docker/overlay2/5f3c/merged", {1000, 10}},
                                         {"/mnt/iso", {1000, 0}},
                                         {"/media/cdrom", {1000, 0}}}));
  const std::vector<DiskEntry> expected = {
      {DiskType::ssd(), "", "ext4", "/", 250059350016, 90000000000, false},
      {DiskType::ssd(), "", "vfat", "/boot/efi", 536870912, 500000000, false},
      {DiskType::hdd(), "Datos", "ext4", "/home", home.total, home.free, false},
      {DiskType::hdd(), "Datos", "ext4", "/srv/shared", home.total, home.free, false},
      {DiskType::hdd(), "Copias de seguridad", "xfs", "/backup", 2000398934016, 2000000000000, false},
  };
  EXPECT_EQ(disks, expected);
}

// A source with no figures and a null function both give an empty list, not entries of size zero.
// In the last two cases "/" has a size, which alone does not make a volume.
TEST(ListVolumes, NothingWithoutSizesMountsOrBlockDevices) {
  EXPECT_TRUE(list_volumes(MachineRoots::under(fixture("amd-desktop")), sizes({})).empty());
  EXPECT_TRUE(list_volumes(MachineRoots::under(fixture("amd-desktop")), nullptr).empty());
  EXPECT_TRUE(list_volumes(MachineRoots::under(fixture("bare-container")), sizes({{"/", {100, 50}}})).empty());
  EXPECT_TRUE(list_volumes(MachineRoots::under(fixture("no-such-machine")), sizes({{"/", {100, 50}}})).empty());
}

// With 500 free of 100 in total, the free figure is cut to 100. Only "/" has a size here, so the
// laptop's other mounts drop out and one entry remains.
TEST(ListVolumes, FreeSpaceNeverExceedsTheSize) {
  const auto disks = list_volumes(MachineRoots::under(fixture("intel-laptop")), sizes({{"/", {100, 500}}}));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].available_space, 100u);
}

// The first line for a path wins, so "/" keeps 100 and 40 and ignores the later 999 and 1. A
// leading blank leaves no path and drops the line, while a trailing blank does no harm.
TEST(VolumeSizes, TreeFileLines) {
  const auto sizes = parse_volume_sizes(
      "# comment\n/ 100 40\n\n/media/a\\040b 7 7\n/bad 1\n/neg -1 0\n/words a b\n 5 5\n/ 999 1\n/x 3 4 \n");
  const std::map<std::string, VolumeSpace> expected = {{"/", {100, 40}}, {"/media/a b", {7, 7}}, {"/x", {3, 4}}};
  ASSERT_EQ(sizes.size(), expected.size());
  for (const auto& [path, space] : expected) {
    // Stops the test before at(), which throws on a missing key.
    ASSERT_EQ(sizes.count(path), 1u) << path;
    EXPECT_EQ(sizes.at(path).total, space.total) << path;
    EXPECT_EQ(sizes.at(path).free, space.free) << path;
  }
}

// Passes on a host that lists no volumes, since the loop body then never runs.
TEST(ListVolumes, ThisMachineListsOnlyVolumesWithASize) {
  for (const DiskEntry& disk : list_volumes(MachineRoots{})) {
    EXPECT_GT(disk.total_space, 0u) << disk.mount_point;
    EXPECT_LE(disk.available_space, disk.total_space) << disk.mount_point;
  }
}

}  // namespace
}  // namespace orbel
