// The guard every writing command consults.
#include "scan/OutputGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "platform/Storage.h"
#include "support/DiskImages.h"

namespace kestrav {
namespace {

// Each row is judged with or without a source record and with replacement on or off.
// ReplaceExisting lifts only the Exists verdict: the source, a device and an input stay refused
// when it is true.
TEST(OutputGuard, Verdicts) {
  test::ScratchDir dir("output_guard");
  const std::string image = dir / "disk.img", input = dir / "ctlinfo1", existing = dir / "old.mdf";
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  ASSERT_TRUE(test::MakeSparseFile(input, 7696));
  ASSERT_TRUE(test::MakeSparseFile(existing, 8192));
  std::filesystem::create_symlink(image, dir / "link.img");
  // Has to come before the rename, while the image can still be found under this path; the record
  // then carries a path that no longer exists.
  const auto source = DescribeSource(image);
  ASSERT_TRUE(source);
  // The image moved away after the scan: still known by device and inode.
  std::filesystem::rename(image, dir / "moved.img");
  struct Case {
    std::string path;
    bool withRecord, replace;
    TOutputVerdict verdict;
  } cases[] = {
      {dir / "moved.img", true, false, TOutputVerdict::IsSource},
      {dir / "moved.img", true, true, TOutputVerdict::IsSource},
      {dir / "link.img", true, true, TOutputVerdict::Allowed},  // dangling now: a new file
      {"/dev/null", true, true, TOutputVerdict::IsDevice},
      {"/dev/null", false, true, TOutputVerdict::IsDevice},
      {input, true, true, TOutputVerdict::IsInput},
      {input, false, false, TOutputVerdict::IsInput},
      {existing, true, false, TOutputVerdict::Exists},
      {existing, true, true, TOutputVerdict::Allowed},
      {dir / "new.mdf", true, false, TOutputVerdict::Allowed},
      {dir / "moved.img", false, true, TOutputVerdict::Allowed},  // an older store: nothing known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TOutputGuard guard;
    if (c.withRecord) guard.Source = source;
    guard.Inputs = {"", input};
    guard.ReplaceExisting = c.replace;
    EXPECT_EQ(JudgeOutput(c.path, guard), c.verdict);
  }
  EXPECT_EQ(OutputRefusalMessage(TOutputVerdict::Exists, "/o"), std::string(msg::kOutputExists) + "/o");
  EXPECT_EQ(OutputRefusalMessage(TOutputVerdict::Allowed, "/o"), "");
}

}  // namespace
}  // namespace kestrav

// ---- Every path to the source: loop devices and mounts ----

namespace kestrav {
namespace {

// Packs the two numbers the way stat reports st_dev and st_rdev, so fabricated devices compare
// directly with real stat results.
std::uint64_t Dev(unsigned major, unsigned minor) { return makedev(major, minor); }

// The parent folders come first because ofstream does not create them. An existing file is
// replaced, not extended.
void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// A fabricated /sys/block and mount table under a scratch folder.
class FakeSystem {
 public:
  // Only a reference to dir is kept, so the ScratchDir must outlive this object.
  explicit FakeSystem(const test::ScratchDir& dir) : dir_(dir) {
    roots.Sys = dir / "sys";
    roots.MountInfo = dir / "mountinfo";
    roots.Dev = "";  // no device nodes to ask
    // Mount only appends, so the table is started empty here and a system without mounts still has
    // a file to read.
    WriteText(roots.MountInfo, "");
  }
  void Disk(const std::string& name, const std::string& number) { WriteText(Block(name) + "/dev", number + "\n"); }
  // A partition is a folder inside its disk's folder, and the extra file named partition marks it
  // as one. Its content is 1 whichever partition it is.
  void Partition(const std::string& disk, const std::string& name, const std::string& number) {
    WriteText(Block(disk) + "/" + name + "/dev", number + "\n");
    WriteText(Block(disk) + "/" + name + "/partition", "1\n");
  }
  // A loop device is a disk entry that also has loop/backing_file, which names the file it is
  // attached to.
  void Loop(const std::string& name, const std::string& number, const std::string& backing) {
    Disk(name, number);
    WriteText(Block(name) + "/loop/backing_file", backing + "\n");
  }
  // The entry carries nothing but the holder's name, so the holder also needs a Disk entry from
  // which its number can be learned. The first argument may be a path such as sda/sda1 for a
  // holder of a partition.
  void Holder(const std::string& disk, const std::string& holder) {
    std::filesystem::create_directories(Block(disk) + "/holders/" + holder);
  }
  // A mount of the file system `fs` (st_dev) from `source`.
  void Mount(std::uint64_t fs, const std::string& source, const std::string& at = "/mnt/x") {
    // Follows the layout of /proc/self/mountinfo. Mount(Dev(0, 50), "/dev/dm-0", "/m") gives "45
    // 27 0:50 / /m rw,relatime shared:1 - ext4 /dev/dm-0 rw": the file system's number is the
    // third field and the source is the second one after the lone hyphen.
    std::ofstream(roots.MountInfo, std::ios::app)
        << "45 27 " << major(fs) << ":" << minor(fs) << " / " << at << " rw,relatime shared:1 - ext4 " << source
        << " rw\n";
  }
  TSystemRoots roots;

 private:
  // The name may hold slashes, which is how entries below a partition are reached: sda/sda1
  // becomes sys/block/sda/sda1 in the scratch folder.
  std::string Block(const std::string& name) const { return dir_ / ("sys/block/" + name); }
  const test::ScratchDir& dir_;
};

// Gives the real number of the file system the folder lies on, so that a fabricated mount line can
// claim that very file system for a fabricated device.
std::uint64_t FolderDevice(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_dev;
}

TEST(OutputGuardReach, ReadsDisksPartitionsLoopsHoldersAndMounts) {
  test::ScratchDir dir("guard_snapshot");
  const std::string image = dir / "disk.img";
  ASSERT_TRUE(test::MakeSparseFile(image, 4096));
  FakeSystem sys(dir);
  sys.Disk("sda", "8:0");
  sys.Partition("sda", "sda1", "8:1");
  sys.Holder("sda/sda1", "dm-0");
  sys.Disk("dm-0", "253:0");
  sys.Loop("loop0", "7:0", image);
  // The kernel adds " (deleted)" to the path once the backing file has been unlinked, so the text
  // no longer names a file.
  sys.Loop("loop1", "7:1", "/gone/old.img (deleted)");
  // The table writes a space as the octal escape \040. The mount point thus remains one field and
  // the fields after it keep their places.
  sys.Mount(Dev(0, 50), "/dev/dm-0", "/with\\040space");
  sys.Mount(Dev(7, 0), "/dev/loop0");
  const TStorageSnapshot s = ReadStorageSnapshot(sys.roots);
  std::map<std::string, TBlockDevice> byName;
  // Indexed by name so that the checks do not depend on the order in which the folders are read.
  for (const TBlockDevice& d : s.Devices) byName[d.Name] = d;
  // sda, sda1, dm-0, loop0 and loop1: a partition counts as a device of its own, and Disk links it
  // to the whole disk.
  ASSERT_EQ(byName.size(), 5u);
  EXPECT_EQ(byName["sda1"].Rdev, Dev(8, 1));
  EXPECT_EQ(byName["sda1"].Disk, Dev(8, 0));
  EXPECT_EQ(byName["sda1"].Holders, std::vector<std::uint64_t>{Dev(253, 0)});
  struct stat st{};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_TRUE(byName["loop0"].HasBacking);
  // The backing file is known by device and inode rather than by path, so it is matched under
  // whatever name it is later given.
  EXPECT_EQ(byName["loop0"].Backing, TFileKey(st.st_dev, st.st_ino));
  EXPECT_FALSE(byName["loop1"].HasBacking);  // its file is gone: nothing to match
  ASSERT_EQ(s.Mounts.size(), 2u);
  EXPECT_EQ(s.Mounts[0].FileSystem, Dev(0, 50));
  // The mount line holds only the path /dev/dm-0; its number 253:0 comes from the block entry of
  // that name. The line's own 0:50 is the number files on that file system report.
  EXPECT_EQ(s.Mounts[0].Device, Dev(253, 0));
  EXPECT_EQ(s.Mounts[1].Device, Dev(7, 0));
}

// Sources and the devices, files and file systems that reach them.
TEST(OutputGuardReach, FollowsLoopsPartitionsHoldersAndMountsBothWays) {
  TStorageSnapshot s;
  // A key is a file system number and an inode: image lies on sdc (8:32), inner on the file system
  // inside loop0 (7:0) and onSda1 on sda1 (8:1).
  const TFileKey image{Dev(8, 32), 40}, inner{Dev(7, 0), 12}, onSda1{Dev(8, 1), 99};
  // The fields are the name, the device's own number, its disk's number, whether it has a backing
  // file, that file's key, and the holders. For loop0p1 the own number is 259:0 and the disk is
  // loop0's 7:0.
  s.Devices = {
      {"sda", Dev(8, 0), Dev(8, 0), false, {}, {}},
      {"sda1", Dev(8, 1), Dev(8, 0), false, {}, {}},
      {"sda2", Dev(8, 2), Dev(8, 0), false, {}, {}},
      {"sdb", Dev(8, 16), Dev(8, 16), false, {}, {Dev(253, 0)}},
      {"dm-0", Dev(253, 0), Dev(253, 0), false, {}, {}},
      {"loop0", Dev(7, 0), Dev(7, 0), true, image, {}},       // over the image
      {"loop0p1", Dev(259, 0), Dev(7, 0), false, {}, {}},
      {"loop1", Dev(7, 1), Dev(7, 1), true, inner, {}},       // over a file inside loop0's file system
      {"loop2", Dev(7, 2), Dev(7, 2), true, onSda1, {}},      // over a file on sda1
      {"sdc", Dev(8, 32), Dev(8, 32), false, {}, {}},
      {"loop3", Dev(7, 3), Dev(7, 3), true, {Dev(8, 32), 41}, {}},  // another file beside the image
  };
  // Each pair is the number of the file system, then the device it is mounted from. For 0:60, 0:61
  // and 0:62 the two differ, so the st_dev of a file there does not name the device below it.
  s.Mounts = {{Dev(7, 0), Dev(7, 0)}, {Dev(0, 60), Dev(259, 0)}, {Dev(0, 61), Dev(7, 2)},
              {Dev(0, 62), Dev(253, 0)}, {Dev(8, 32), Dev(8, 32)}};
  struct Case {
    const char* name;
    TFileKey file;
    std::uint64_t device, disk;
    std::set<TFileKey> files;
    std::set<std::uint64_t> devices;
    std::set<std::uint64_t> alsoFileSystems;
  } cases[] = {
      {"image: its loop, the loop's partition, the loop over a file on its file system, their mounts",
       image, 0, 0, {image}, {Dev(7, 0), Dev(259, 0), Dev(7, 1)}, {Dev(0, 60)}},
      {"loop over the image: the image under it",
       {Dev(0, 5), 3}, Dev(7, 0), 0, {image}, {Dev(7, 0), Dev(259, 0), Dev(7, 1)}, {Dev(0, 60)}},
      {"loop's partition: the image under the loop", {Dev(0, 5), 4}, Dev(259, 0), Dev(7, 0), {image},
       {Dev(7, 0), Dev(259, 0), Dev(7, 1)}, {Dev(0, 60)}},
      {"a file in the loop's file system: the image under it (not to be written), loops over the file", inner,
       0, 0, {inner, image}, {Dev(7, 1)}, {}},
      {"partition: its disk, the disk's partitions, loops over files on it and their mounts", {Dev(0, 5), 5},
       Dev(8, 1), Dev(8, 0), {}, {Dev(8, 0), Dev(8, 1), Dev(8, 2), Dev(7, 2)}, {Dev(0, 61)}},
      {"disk with a holder: the holder and what is mounted from it", {Dev(0, 5), 6}, Dev(8, 16), 0, {},
       {Dev(8, 16), Dev(253, 0)}, {Dev(0, 62)}},
  };
  // The first case runs from the image to loop0, which is attached to it, then to loop0p1 on that
  // disk and to loop1, whose backing file lies on loop0's file system. The mount from loop0p1 adds
  // 0:60. sdc and loop3 stay out: holding the image, or a file beside it, does not make a device
  // part of the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSourceReach reach = ReachOfSource(s, c.file, c.device, c.disk);
    EXPECT_EQ(reach.Files, c.files);
    EXPECT_EQ(reach.Devices, c.devices);
    // A reached device's number counts as a file system number too, so the table lists only the
    // extra ones. The first case expects 7:0, 259:0 and 7:1 from its devices, plus 0:60.
    std::set<std::uint64_t> fileSystems = c.devices;
    fileSystems.insert(c.alsoFileSystems.begin(), c.alsoFileSystems.end());
    EXPECT_EQ(reach.FileSystems, fileSystems);
  }
}

// The judge over a fabricated system: real files, fabricated devices.
TEST(OutputGuardReach, LoopsAndMountsOfTheSourceAreRefused) {
  test::ScratchDir dir("guard_loops");
  const std::string image = dir / "disk.img", other = dir / "other.img";
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  ASSERT_TRUE(test::MakeSparseFile(other, 4096));
  const std::uint64_t here = FolderDevice(dir.Path());
  // Dev and Ino describe the node /dev/loop0 itself, while Rdev 7:0 is the device behind it and
  // the value that matches the fabricated loop0. Filled in by hand, it needs no real loop device.
  TSourceRecord loopSource;  // a scan of /dev/loop0, attached to disk.img
  loopSource.Path = "/dev/loop0";
  loopSource.Dev = Dev(0, 5);
  loopSource.Ino = 77;
  loopSource.Rdev = Dev(7, 0);
  struct Case {
    const char* name;
    bool imageSource;  // else the loop device
    bool mountedHere;  // the scratch folder's file system is mounted from loop0p1
    std::string out;
    TOutputVerdict verdict;
  } cases[] = {
      {"the loop's backing file, source the loop", false, false, image, TOutputVerdict::IsSource},
      {"another file, source the loop", false, false, other, TOutputVerdict::Allowed},
      {"a new file on a file system mounted from the image's loop", true, true, dir / "new.mdf",
       TOutputVerdict::OnSource},
      {"a new file on a file system mounted from the loop source's partition", false, true, dir / "new.mdf",
       TOutputVerdict::OnSource},
      {"a new file, nothing mounted from the source", true, false, dir / "new.mdf", TOutputVerdict::Allowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The system is built anew for each case, so a mount added for one row cannot decide the next.
    test::ScratchDir sysDir("guard_loops_sys");
    FakeSystem sys(sysDir);
    sys.Loop("loop0", "7:0", image);
    sys.Partition("loop0", "loop0p1", "259:0");
    // An attached loop is no reason for refusal by itself: other.img backs loop5, which has no tie
    // to the source, and stays allowed.
    sys.Loop("loop5", "7:5", other);
    // new.mdf does not exist yet, so it can only be judged by its folder's file system. The last
    // row shows that sharing a file system with the image is not enough; it must be mounted from
    // the source.
    if (c.mountedHere) sys.Mount(here, "/dev/loop0p1");
    TOutputGuard guard;
    guard.Source = c.imageSource ? DescribeSource(image) : std::optional<TSourceRecord>(loopSource);
    // Keeps Exists out of the results: other.img is already there and would otherwise be refused
    // for that reason.
    guard.ReplaceExisting = true;
    EXPECT_EQ(JudgeOutput(c.out, guard, sys.roots), c.verdict);
  }
}

// Created and judged again: a fenced file is never emptied.
TEST(OutputGuardReach, CreationRefusesWhatTheFenceHolds) {
  test::ScratchDir dir("guard_fence");
  const std::string image = dir / "disk.img";
  std::ofstream(image) << "the lost database";
  struct stat st{};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  TSourceReach fence;
  fence.Files.insert({st.st_dev, st.st_ino});
  // Cleared so that the EPERM checked below comes from this call and not from an earlier one.
  errno = 0;
  EXPECT_EQ(CreateOutputFile(image, TCreateMode::Replace, kWorkingFolder, &fence), -1);
  EXPECT_EQ(errno, EPERM);
  // "the lost database" is 17 bytes long. A file truncated on opening and checked only afterwards
  // would have size 0 here.
  EXPECT_EQ(std::filesystem::file_size(image), 17u);
  // On a fenced file system nothing is created.
  TSourceReach onIt;
  onIt.FileSystems.insert(st.st_dev);
  EXPECT_EQ(CreateOutputFile(dir / "new.mdf", TCreateMode::Exclusive, kWorkingFolder, &onIt), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.mdf"));
  // A pending output whose name became the source meanwhile is not renamed over it.
  TFileStream out;
  ASSERT_TRUE(out.CreatePending(dir / "out.mdf", TCreateMode::Replace, &fence));
  // The name was free when the pending output was created, so the fence let it pass. The hard link
  // gives that name the image's inode, and Commit has to consult the fence again to notice it.
  std::filesystem::create_hard_link(image, dir / "out.mdf");
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ(std::filesystem::file_size(image), 17u);
}

// A real loop device, where the system allows one.
TEST(OutputGuardReach, ARealLoopDeviceAndItsFileAreOneSource) {
  if (::geteuid() != 0 || !test::HaveTools({"losetup"})) GTEST_SKIP() << "needs root and losetup";
  test::ScratchDir dir("guard_real_loop");
  const std::string image = dir / "disk.img";
  ASSERT_TRUE(test::MakeSparseFile(image, 1 << 20));
  std::string loop;
  // losetup picks a free device, attaches the image and prints the device's name. Where that is
  // not permitted the test is skipped rather than failed.
  if (test::RunCommand("losetup -f --show " + test::ShellQuote(image), &loop) != 0) GTEST_SKIP() << loop;
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  TOutputGuard fromLoop, fromImage;
  fromLoop.Source = DescribeSource(loop);
  fromImage.Source = DescribeSource(image);
  fromLoop.ReplaceExisting = fromImage.ReplaceExisting = true;
  // Both verdicts are taken while the device is attached, since only then does the system tie it
  // to the image. They are checked after the detach.
  const TOutputVerdict imageAsOutput = JudgeOutput(image, fromLoop);
  const TOutputVerdict loopAsOutput = JudgeOutput(loop, fromImage);
  test::RunCommand("losetup -d " + test::ShellQuote(loop));
  EXPECT_EQ(imageAsOutput, TOutputVerdict::IsSource);
  EXPECT_EQ(loopAsOutput, TOutputVerdict::IsSource);
}

}  // namespace
}  // namespace kestrav
