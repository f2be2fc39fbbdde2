// The volume reader: choosing a source, reading sectors, the read-ahead
// window, the boot sector and preparing a source for the scan.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "support/DiskImages.h"
#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"
#include "volume/PartitionTable.h"
#include "volume/VolumeFixture.h"
#include "platform/Messages.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

namespace kestrav::test {
namespace {

// Sector number written by TaggedBytes at the start of each sector.
std::int64_t TaggedSector(std::span<const std::uint8_t> header) {
  // Digits run from offset 8, just after the 8-byte tag, to the first non-digit or to offset 24.
  // "SECT____37" followed by a zero byte gives 37. A header with no digit there gives -1, which no
  // real sector number can equal. Sixteen digits at most keep std::stoll within range.
  std::string digits;
  for (std::size_t i = 8; i < 24 && header[i] >= '0' && header[i] <= '9'; ++i)
    digits += static_cast<char>(header[i]);
  return digits.empty() ? -1 : std::stoll(digits);
}

// The header must hold at least 8 bytes. Tests compare the result with "SECT____", as written when
// the image is made, or with "FRESH___", as written by a later Overwrite, to tell which copy of a
// sector was read.
std::string Tag(std::span<const std::uint8_t> header) {
  return std::string(header.begin(), header.begin() + 8);
}

// Each pair is a byte offset and the text copied there without a terminating zero, so the text has
// to end inside the 512 bytes. The cluster size and the end marker are written after the texts and
// win over anything placed at bytes 13, 510 or 511.
std::vector<std::uint8_t> BootSectorWith(std::initializer_list<std::pair<int, std::string>> texts) {
  std::vector<std::uint8_t> s(512, 0);
  for (const auto& [at, text] : texts) std::memcpy(s.data() + at, text.data(), text.size());
  s[13] = 8;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// ---- Pure parts ----

TEST(DriveNumberTest, FirstLetterUpperCased) {
  // The number is the first letter's place in the alphabet, whatever follows it: "img文件" gives 9
  // because i is the ninth letter. An empty text, a digit, a slash or a non-ASCII first character
  // gives 0.
  const struct { const char* text; std::int32_t number; } rows[] = {
      {"c:\\", 3}, {"A:\\", 1}, {"z", 26}, {"Z:", 26}, {"", 0}, {"1:\\", 0},
      {"磁盘1", 0}, {"/dev/sda1", 0}, {"img文件", 9},
  };
  for (const auto& r : rows) EXPECT_EQ(DriveNumber(r.text), r.number) << r.text;
}

TEST(RoundBytesToSectorsTest, NearestWholeSectorHalvesToEven) {
  // Exact halves go to the even neighbour: 256 bytes is 0.5 sectors and gives 0, 768 is 1.5 and
  // gives 2, 1280 is 2.5 and gives 2. The last row is 2^31 - 0.5 sectors, which rounds up to 2^31.
  // That matters because the scan's limit lies just below that value.
  const struct { std::int64_t bytes, sectors; } rows[] = {
      {1048576, 2048}, {0, 0},   {-1, 0},  {255, 0},  {256, 0},  {257, 1},
      {767, 1},        {768, 2}, {1280, 2}, {1281, 3}, {(std::int64_t{1} << 40) - 256, std::int64_t{1} << 31},
  };
  for (const auto& r : rows) EXPECT_EQ(RoundBytesToSectors(r.bytes), r.sectors) << r.bytes;
}

TEST(BootSectorTest, PartitionFileSystemFromTexts) {
  // Only the text at offset 3 or offset 82 decides. A sector carrying both is NTFS, and a FAT16
  // text at offset 54 is not recognised, so the name comes back empty.
  const struct { const char* name; std::vector<std::uint8_t> sector; const char* fs; } rows[] = {
      {"ntfs", BootSectorWith({{3, "NTFS    "}}), "NTFS"},
      {"fat32", BootSectorWith({{82, "FAT32   "}}), "FAT32"},
      {"ntfs wins over fat32 text", BootSectorWith({{3, "NTFS"}, {82, "FAT32"}}), "NTFS"},
      {"fat16", BootSectorWith({{54, "FAT16   "}}), ""},
      {"neither", BootSectorWith({}), ""},
  };
  for (const auto& r : rows) {
    TBootSector boot;
    ASSERT_TRUE(ParseBootSector(r.sector, boot)) << r.name;
    EXPECT_EQ(PartitionFileSystem(boot), r.fs) << r.name;
  }
}

TEST(BootSectorTest, FieldsAtTheirOffsets) {
  // Only the bytes needed are set, so each expected number shows the offset, width and byte order
  // of its field. Bytes 0x10 0x27 at offset 36 read little-endian as 0x2710, or 10000, and 0x0C in
  // the third byte from offset 48 is 12 * 65536 = 786432.
  std::vector<std::uint8_t> s(512, 0);
  s[13] = 64;
  s[14] = 0x20; s[15] = 0x80;                       // reserved, read signed
  s[32] = 0x00; s[33] = 0x00; s[34] = 0x40; s[35] = 0x00;  // 4194304
  s[36] = 0x10; s[37] = 0x27;                       // 10000
  s[50] = 0x0C;                                     // 786432
  TBootSector b;
  ASSERT_TRUE(ParseBootSector(s, b));
  EXPECT_EQ(b.SectorsPerCluster, 64);
  EXPECT_EQ(b.ReservedSectors, static_cast<std::int16_t>(0x8020));
  EXPECT_EQ(b.TotalSectors32, 4194304u);
  EXPECT_EQ(b.SectorsPerFat, 10000u);
  EXPECT_EQ(b.MftCluster, 786432);
  // The data area follows the reserved sectors and two FATs. The reserved count 0x8020 is read as
  // signed -32736, so the sum here is -32736 + 2 * 10000 = -12736. The calculation passes a
  // negative start on unchanged.
  EXPECT_EQ(Fat32DataStartSector(b), static_cast<std::int16_t>(0x8020) + 20000);
  // One byte less than a full sector is refused.
  EXPECT_FALSE(ParseBootSector(std::span(s).first(511), b));
}

TEST(VolumeSourcesTest, DiskNamesAndWholeDisks) {
  // A disk name is the prefix followed by a decimal number; a missing number, a letter or a minus
  // sign is refused. The number is compared only for accepted names, so nothing is promised about
  // the output of a refused one.
  const struct { const char* text; bool ok; int disk; } rows[] = {
      {"磁盘0", true, 0}, {"磁盘1", true, 1}, {"磁盘12", true, 12}, {"磁盘", false, 0},
      {"磁盘x", false, 0}, {"磁盘-1", false, 0}, {"/dev/sda", false, 0},
  };
  for (const auto& r : rows) {
    int disk = -1;
    EXPECT_EQ(ParseDiskName(r.text, disk), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(disk, r.disk) << r.text;
    }
  }
  // The text has the layout of /proc/partitions, with its heading and blank line, so the parser is
  // also tested on skipping lines that describe no device.
  const std::string partitions =
      "major minor  #blocks  name\n\n"
      "   7        0      1024 loop0\n"
      "   8        0  41943040 sda\n"
      "   8        1  41942016 sda1\n"
      "  11        0   1048575 sr0\n"
      " 259        0 500107608 nvme0n1\n"
      " 259        1    524288 nvme0n1p1\n"
      " 252        0  41943040 vda\n";
  // The callback deliberately accepts loop0 and sr0 too. Their absence from the result therefore
  // shows that the parser drops them itself, while sda1 and nvme0n1p1 are dropped because the
  // callback says no.
  auto whole = [](const std::string& n) {
    return n == "sda" || n == "nvme0n1" || n == "vda" || n == "loop0" || n == "sr0";
  };
  // The unary plus turns the captureless lambda into a plain function pointer.
  EXPECT_EQ(WholeDisksFromPartitions(partitions, +whole),
            (std::vector<std::string>{"sda", "nvme0n1", "vda"}));
  // The drive list and the whole disks read /proc/partitions alike: loop,
  // ram, optical and floppy devices never hold a lost database.
  EXPECT_EQ(BlockDevicesFromPartitions(partitions + "   2        0      1440 fd0\n   1        0      8192 ram0\n"),
            (std::vector<std::string>{"sda", "sda1", "nvme0n1", "nvme0n1p1", "vda"}));
}

TEST(DetectFileSystemNameTest, RealFileSystems) {
  if (!HaveTools({"mkfs.vfat", "mkntfs", "mkfs.ext2", "mkfs.ext4"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("DetectFileSystemName");
  // The command "true" ignores its arguments, so the "zeros" image stays blank and must give an
  // empty name. One sector per cluster gives a 40 MiB FAT32 image roughly 80,000 clusters, above
  // the 65,525 that FAT32 needs; two sectors per cluster would leave too few.
  const struct { const char* name; std::string command; const char* fs; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"fat16", "mkfs.vfat -F 16", "FAT"},
      {"ntfs", "mkntfs -F -Q", "NTFS"},
      {"ext2", "mkfs.ext2 -q -F", "EXT2"},
      {"ext4", "mkfs.ext4 -q -F", "EXT4"},
      {"zeros", "true", ""},
  };
  for (const auto& r : rows) {
    const std::string path = dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    EXPECT_EQ(VolumeFileSystemName(path), r.fs) << r.name;
  }
  EXPECT_EQ(VolumeFileSystemName(dir / "absent.img"), "");
}

// ---- Reading sectors ----

class ReadSectorsTest : public VolumeFixture {
 protected:
  // Created in OpenTagged rather than with the fixture, so a test that never calls it runs with a
  // closed source and no file at all.
  std::unique_ptr<ScratchDir> Dir;
  std::string Image;
  // The image as first written. Overwrite changes only the file, so after it this copy no longer
  // matches the disk.
  std::vector<std::uint8_t> Bytes;

  // Must return void, because the ASSERT macros leave a function with a plain return. A failed
  // ASSERT here ends this helper only; the calling test carries on with its next line.
  void OpenTagged(std::int64_t size) {
    Dir = std::make_unique<ScratchDir>("ReadSectors");
    Image = *Dir / "tagged.img";
    Bytes = TaggedBytes("SECT", size);
    ASSERT_TRUE(WriteBytes(Image, Bytes));
    ASSERT_TRUE(Volume->Source.Open(Image, TSourceKind::PartitionImage));
  }
};

TEST_F(ReadSectorsTest, ResultCodesAndTheCutAtTotalSectors) {
  OpenTagged(1048576);
  // Code 2 means the position could not be set, 3 that fewer bytes came back than were asked for.
  // The image has 2048 sectors, so 16 sectors from 2040 give 3 without a total, but with a total
  // of 2048 the request is cut to 8 sectors, 4096 bytes, and succeeds. Sector 2^62 overflows once
  // multiplied by 512. A bytesRead of -1 skips the content checks.
  const struct {
    const char* name;
    std::int64_t totalSectors, first, count;
    std::int32_t result;
    std::int64_t bytesRead;
  } rows[] = {
      {"cut to 8 sectors at the total", 2048, 2040, 16, 0, 4096},
      {"past the end without a total", 0, 2040, 16, 3, -1},
      {"whole image", 0, 0, 2048, 0, 1048576},
      {"whole image with total", 2048, 0, 2048, 0, 1048576},
      {"one sector", 0, 7, 1, 0, 512},
      {"at the total reads nothing", 2048, 2048, 1, 0, 0},
      {"beyond the end", 0, 5000, 1, 3, -1},
      {"negative position", 0, -1, 1, 2, -1},
      {"position overflows", 0, std::int64_t{1} << 62, 1, 2, -1},
  };
  for (const auto& r : rows) {
    // A limit of 0 means no cut, so those rows meet the real end of the file.
    Volume->Source.Limit = r.totalSectors;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max<std::int64_t>(r.count, 1)) * 512, 0xAA);
    EXPECT_EQ(Volume->ReadSectors(buf, r.first, r.count), r.result) << r.name;
    if (r.bytesRead < 0) continue;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + r.bytesRead, Bytes.begin() + r.first * 512))
        << r.name;
    // The buffer was filled with 0xAA, so any byte changed beyond the cut shows up. A read cut at
    // the total must leave the rest of the buffer as it was.
    EXPECT_TRUE(std::all_of(buf.begin() + r.bytesRead, buf.end(), [](auto b) { return b == 0xAA; }))
        << r.name;
  }
}

TEST_F(ReadSectorsTest, ClosedSourceFailsPositioning) {
  std::array<std::uint8_t, 512> buf{};
  // A source that is not open reports the same code as a bad position.
  EXPECT_EQ(Volume->ReadSectors(buf, 0, 1), 2);
}

// ---- The read-ahead window ----

class ReadPageHeaderTest : public ReadSectorsTest {
 protected:
  // Small enough that images of 40 or 400 sectors span several windows.
  static constexpr std::int64_t kWindow = 16;

  // What the scan does before its first probe.
  void LoadFirstWindow(std::int32_t start, std::int64_t window) {
    // The range is half open, [start, start + window), and the buffer must hold the bytes of just
    // that range, because ReadPageHeader answers from it without looking at the file. The buffer
    // gets its size first since ReadSectors fills the memory it is given.
    auto& st = *Volume;
    st.ScanWindowStart = start;
    st.ScanWindowEnd = static_cast<std::int32_t>(start + window);
    st.ScanWindow.assign(static_cast<std::size_t>(window) * 512, 0);
    ASSERT_EQ(Volume->ReadSectors(st.ScanWindow, start, window), 0);
  }

  // Rewrites the start of a sector in the image behind the reader's back,
  // so that a header served from the window shows the old tag.
  void Overwrite(std::int64_t sector) {
    // The zeros after the new tag also wipe the old digits. Sector 5 then begins "FRESH___5"
    // followed by zeros, and TaggedSector reads 5 from it whether the sector is old or new, so
    // only the tag tells the two apart.
    std::vector<std::uint8_t> fresh(96, 0);
    const std::string tag = "FRESH___" + std::to_string(sector);
    std::memcpy(fresh.data(), tag.data(), tag.size());
    ASSERT_TRUE(PatchBytes(Image, sector * 512, fresh));
  }

  struct Probe {
    std::int32_t result;
    std::string tag;
    std::int64_t sector;
  };
  Probe Read(std::int64_t sector, bool useWindow, std::int64_t total, std::int64_t window = kWindow) {
    // Starting from zeros means a read that fills nothing yields an empty-looking tag and sector
    // -1, never leftovers from an earlier probe.
    std::array<std::uint8_t, 512> header{};
    Probe p;
    p.result = Volume->ReadPageHeader(header, useWindow, total, window, sector);
    p.tag = Tag(header);
    p.sector = TaggedSector(header);
    return p;
  }

  void ExpectWindow(std::int32_t start, std::int32_t end) {
    EXPECT_EQ(Volume->ScanWindowStart, start);
    EXPECT_EQ(Volume->ScanWindowEnd, end);
  }
};

TEST_F(ReadPageHeaderTest, InsideTheWindowServedFromIt) {
  OpenTagged(40 * 512);
  LoadFirstWindow(0, kWindow);
  // The file changes after the window was loaded. Getting the old tag back proves the header came
  // from memory and that the file was not read again.
  Overwrite(5);
  const Probe p = Read(5, true, 40);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.tag, "SECT____");
  EXPECT_EQ(p.sector, 5);
  ExpectWindow(0, 16);
}

TEST_F(ReadPageHeaderTest, BelowTheWindowOrWindowOffReadsAloneAndLeavesIt) {
  OpenTagged(40 * 512);
  LoadFirstWindow(16, kWindow);
  // The new tags must come back this time, which proves both headers were read from the file. The
  // window stays at [16, 32): neither a sector below it nor a probe with the window turned off may
  // move it, or the scan would lose what it has read ahead.
  Overwrite(3);
  Overwrite(36);
  const struct { const char* name; std::int64_t sector; bool useWindow; } rows[] = {
      {"below the window", 3, true},
      {"ahead with the window off", 36, false},
  };
  for (const auto& r : rows) {
    const Probe p = Read(r.sector, r.useWindow, 40);
    EXPECT_EQ(p.result, 0) << r.name;
    EXPECT_EQ(p.tag, "FRESH___") << r.name;
    EXPECT_EQ(p.sector, r.sector) << r.name;
    ExpectWindow(16, 32);
  }
}

TEST_F(ReadPageHeaderTest, MovesByWholeWindowsAndLoadsTheLastOneShort) {
  OpenTagged(40 * 512);
  LoadFirstWindow(0, kWindow);
  // Two windows ahead: [0,16) -> [32,48), only that one is loaded, and only
  // the 8 sectors up to the total.
  Probe p = Read(37, true, 40);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.sector, 37);
  ExpectWindow(32, 48);
  EXPECT_EQ(Volume->ScanWindow.size(), 8u * 512);
  // A window loaded short still serves the sectors it holds. Its range says [32, 48) but its
  // buffer holds 32 to 39, and sector 39 must come from that buffer with the old tag.
  Overwrite(39);
  p = Read(39, true, 40);
  EXPECT_EQ(p.tag, "SECT____");
  EXPECT_EQ(p.sector, 39);
}

TEST_F(ReadPageHeaderTest, WindowsBeginAtTheStartSectorPlusWholeWindows) {
  OpenTagged(400 * 512);
  LoadFirstWindow(100, kWindow);
  // A window starts at 100 plus a multiple of 16. Sector 150 is 50 past the start, 50 / 16 is 3,
  // and 100 + 48 = 148; sector 399 gives 100 + 18 * 16 = 388. Keep the rows in ascending order: a
  // sector below the current window is read alone and would leave the range where it was.
  const struct { std::int64_t sector; std::int32_t start; } rows[] = {
      {115, 100}, {116, 116}, {150, 148}, {151, 148}, {163, 148}, {164, 164}, {399, 388},
  };
  for (const auto& r : rows) {
    const Probe p = Read(r.sector, true, 400);
    EXPECT_EQ(p.result, 0) << r.sector;
    EXPECT_EQ(p.sector, r.sector);
    // The end is start + 16 even for the last window, [388, 404), although the source stops at
    // 400.
    ExpectWindow(r.start, r.start + 16);
  }
}

TEST_F(ReadPageHeaderTest, AWindowThatCannotBeLoadedIsReadSectorBySector) {
  OpenTagged(40 * 512);
  LoadFirstWindow(0, kWindow);
  // The caller's total says 48 sectors, the image holds 40: the load of
  // [32,48) is short. Sectors the image has are still read.
  Probe p = Read(33, true, 48);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.sector, 33);
  ExpectWindow(32, 48);
  // The range moved to [32, 48) although its load failed. The fresh tag shows that sectors in it
  // now come from the file and not from the partly filled buffer.
  Overwrite(34);
  p = Read(34, true, 48);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.tag, "FRESH___");
  // The image ends at sector 40, so sector 45 cannot be read. ReadPageHeader reports that as 1,
  // where ReadSectors alone would give 3.
  EXPECT_EQ(Read(45, true, 48).result, 1);
  ExpectWindow(32, 48);
}

TEST_F(ReadPageHeaderTest, EverySectorOfASourceInOrderWithTheScanWindow) {
  const std::int64_t sectors = 40960;  // 20 MiB: three whole windows and a short one
  OpenTagged(sectors * 512);
  Volume->Source.Limit = sectors;
  LoadFirstWindow(0, kScanWindowSectors);
  for (std::int64_t s = 0; s < sectors; ++s) {
    const Probe p = Read(s, true, sectors, kScanWindowSectors);
    // ASSERT rather than EXPECT, so the first wrong sector stops the loop instead of reporting up
    // to 40960 failures.
    ASSERT_EQ(p.result, 0) << s;
    ASSERT_EQ(p.sector, s);
  }
  // The scan window is 12288 sectors. Three of them reach 36864, leaving 4096 sectors: the range
  // keeps its full length while the buffer shrinks to what exists.
  ExpectWindow(36864, 36864 + 12288);
  EXPECT_EQ(Volume->ScanWindow.size(), (40960u - 36864u) * 512);
}

TEST_F(ReadPageHeaderTest, ShortDestinationIsRefused) {
  OpenTagged(40 * 512);
  std::array<std::uint8_t, 95> small{};
  // Sector 0 is readable and the window is off, so the 95-byte destination is the only reason for
  // the failure. The code is the same 1 that an unreadable sector gives.
  EXPECT_EQ(Volume->ReadPageHeader(small, false, 40, kWindow, 0), 1);
}

// ---- Opening a source ----

class OpenSourceTest : public VolumeFixture {
 protected:
  ScratchDir Dir{"OpenSource"};
};

TEST_F(OpenSourceTest, PartitionImagesOfRealFileSystems) {
  if (!HaveTools({"mkfs.vfat", "mkntfs", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  // A null name marks a file system that is refused as a partition image. VolumeFileSystemName can
  // still name these two, so being recognised there is not enough to be accepted here.
  const struct { const char* name; std::string command; const char* fs; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ntfs", "mkntfs -F -Q", "NTFS"},
      {"ext2", "mkfs.ext2 -q -F", nullptr},
      {"fat16", "mkfs.vfat -F 16", nullptr},
  };
  for (const auto& r : rows) {
    // Each row needs a new volume, because the checks expect exactly this row's name and messages.
    NewVolume();
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    const std::string before = FileDigest(path);
    EXPECT_EQ(OpenPartitionImage(path), r.fs != nullptr) << r.name;
    // This holds for refused images too: the source stays open with its path, kind and size set,
    // and only the return value, the empty name and the message show the refusal.
    EXPECT_TRUE(Volume->Source.IsOpen()) << r.name;
    EXPECT_EQ(Volume->Source.Path(), path) << r.name;
    EXPECT_EQ(Volume->Source.Kind(), TSourceKind::PartitionImage) << r.name;
    EXPECT_EQ(Volume->Source.SizeBytes(), 40 << 20) << r.name;
    EXPECT_EQ(Volume->Source.SizeSectors(), 40 * 2048) << r.name;
    EXPECT_EQ(Volume->Source.SectorSize(), 512) << r.name;
    if (r.fs) {
      EXPECT_EQ(Volume->FileSystemName, r.fs) << r.name;
      EXPECT_EQ(Volume->Map.FileSystem, FileSystemOfName(r.fs)) << r.name;
      EXPECT_TRUE(Messages().empty()) << r.name;
    } else {
      EXPECT_EQ(Volume->FileSystemName, "") << r.name;
      // The message is compared exactly, including the space at its end.
      EXPECT_EQ(Messages(), std::vector<std::string>{"error,不可识别的分区格式 "}) << r.name;
    }
    // Opening must never write to the source; the digest taken before the call would reveal a
    // single changed byte. Other tests here repeat this check after Prepare.
    EXPECT_EQ(FileDigest(path), before) << r.name;
  }
}

TEST_F(OpenSourceTest, NtfsTextWinsOverFat32Text) {
  std::vector<std::uint8_t> image = BootSectorWith({{3, "NTFS"}, {82, "FAT32"}});
  // The added bytes are zero, so the two texts in the first sector are all there is to recognise.
  image.resize(1 << 20);
  ASSERT_TRUE(WriteBytes(Dir / "both.img", image));
  ASSERT_TRUE(OpenPartitionImage(Dir / "both.img"));
  EXPECT_EQ(Volume->FileSystemName, "NTFS");
}

TEST_F(OpenSourceTest, AnImageThatCannotBeOpened) {
  EXPECT_FALSE(OpenPartitionImage(Dir / "absent.img"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"error,打开失败"});
  EXPECT_FALSE(Volume->Source.IsOpen());
}

TEST_F(OpenSourceTest, UnreadableBootSectorIsLogged) {
  // The file opens, but at 100 bytes it cannot supply a 512-byte sector. The failure goes to the
  // log and not to the messages: "512error3sec0" carries the short-read code 3 and sector 0.
  ASSERT_TRUE(WriteBytes(Dir / "short.img", std::vector<std::uint8_t>(100, 1)));
  EXPECT_FALSE(OpenPartitionImage(Dir / "short.img"));
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"512error3sec0"});
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OpenSourceTest, IdentityIsTheFilesDeviceAndInode) {
  ASSERT_TRUE(WriteBytes(Dir / "id.img", std::vector<std::uint8_t>(4096, 0)));
  ASSERT_TRUE(Volume->Source.Open(Dir / "id.img", TSourceKind::PartitionImage));
  std::uint64_t dev = 0, ino = 0;
  ASSERT_TRUE(Volume->Source.Identity(dev, ino));
  EXPECT_EQ(dev, IdentifyPath(Dir / "id.img").Dev);
  EXPECT_EQ(ino, IdentifyPath(Dir / "id.img").Ino);
  // A closed source has no identity, and its two sizes differ in how they say so: -1 in bytes but
  // 0 in sectors.
  Volume->Source.Close();
  EXPECT_FALSE(Volume->Source.Identity(dev, ino));
  EXPECT_EQ(Volume->Source.SizeBytes(), -1);
  EXPECT_EQ(Volume->Source.SizeSectors(), 0);
}

TEST_F(OpenSourceTest, ImageKindsAndDeviceKinds) {
  const struct { TSourceKind kind; bool image; } rows[] = {
      {TSourceKind::PartitionImage, true},
      {TSourceKind::WholeDiskImage, true},
      {TSourceKind::PartitionDevice, false},
      {TSourceKind::WholeDisk, false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsImageFile(r.kind), r.image) << static_cast<int>(r.kind);
}

TEST_F(OpenSourceTest, WholeDiskImagePreparesWithoutABootSector) {
  if (!HaveTools({"mkfs.vfat", "sfdisk"})) GTEST_SKIP() << "tools missing";
  const std::string part = Dir / "part.img", disk = Dir / "disk.img";
  ASSERT_TRUE(MakeFat32Image(part, 40, 1));
  ASSERT_TRUE(MakeMbrDiskImage(disk, 48, part, "c"));
  const std::string before = FileDigest(disk);
  ASSERT_TRUE(OpenWholeDiskImage(disk));
  // Neither option may change the outcome for a whole disk; the settings are made before Prepare
  // because it reads them to choose the scan step and the regions.
  Options.FormatMode = true;
  Options.FreeClustersOnly = false;
  const auto p = Prepare();
  ASSERT_TRUE(p.Ok);
  // The partition's grid is every sector (1-sector clusters), from its data
  // area; the sectors before and after it one by one.
  EXPECT_EQ(p.ScanStep, 1);
  ASSERT_EQ(p.Regions.size(), 3u);
  // End is exclusive, so the first region stops exactly where the second begins. The three regions
  // cover all 48 * 2048 = 98304 sectors of the disk without a gap.
  EXPECT_EQ(p.Regions[0].End, kMbrPartitionStart);
  EXPECT_EQ(p.Regions[1].First, kMbrPartitionStart);
  EXPECT_EQ(p.Regions[1].FileSystem, "FAT32");
  // Cluster 2 is the first data cluster of a FAT32 volume. Fat32ClusterSector counts from the
  // start of the partition, so the partition's own start is added to get a sector on the disk.
  EXPECT_EQ(p.Regions[1].Origin, kMbrPartitionStart + Fat32ClusterSector(part, 2));
  EXPECT_EQ(p.Regions[2].End, 48 * 2048);
  EXPECT_EQ(p.StartSector, 0);
  EXPECT_EQ(p.Total, 48 * 2048);
  EXPECT_FALSE(p.FreeClustersOnly);
  // The map's value is 8 for a whole disk even though this partition has 1-sector clusters. The
  // step above and the regions carry the real grid.
  EXPECT_EQ(Volume->Map.SectorsPerCluster, 8);
  EXPECT_EQ(Volume->Source.Kind(), TSourceKind::WholeDiskImage);
  EXPECT_EQ(Reporter.Sectors, 48 * 2048);
  // The partition's boot sector is where the table puts it.
  std::array<std::uint8_t, 512> boot{};
  ASSERT_EQ(Volume->ReadSectors(boot, kMbrPartitionStart, 1), 0);
  EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 87), "FAT32");
  EXPECT_EQ(FileDigest(disk), before);
}

TEST_F(OpenSourceTest, PartitionDeviceNamesItsFileSystemAndOpensNothing) {
  if (!HaveTools({"mkfs.vfat", "mkntfs", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; std::string command; const char* fs; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ntfs", "mkntfs -F -Q", "NTFS"},
      {"ext2", "mkfs.ext2 -q -F", "EXT2"},
  };
  for (const auto& r : rows) {
    NewVolume();
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    // An ordinary image file serves as the device path. Choosing it reads only the name, and the
    // source is opened later by Prepare. Unlike a partition image, ext2 is named here without
    // complaint.
    ChooseDevice(path);
    EXPECT_EQ(Volume->FileSystemName, r.fs) << r.name;
    EXPECT_FALSE(Volume->Source.IsOpen()) << r.name;
  }
  // The volume is still the one from the ext2 row, so the empty name also shows that a failed
  // choice clears the previous name.
  ChooseDevice(Dir / "absent");
  EXPECT_EQ(Volume->FileSystemName, "");
  EXPECT_TRUE(Messages().empty());
}

// ---- Preparing a source ----

class PrepareTest : public VolumeFixture {
 protected:
  ScratchDir Dir{"PrepareSource"};
};

TEST_F(PrepareTest, Fat32PartitionDeviceAndPartitionImage) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string path = Dir / "fat.img";
  ASSERT_TRUE(MakeFat32Image(path, 40, 1));
  const auto image = ReadBytes(path);
  TBootSector boot;
  ASSERT_TRUE(ParseBootSector(image, boot));
  const std::int64_t dataStart = Fat32DataStartSector(boot);
  const std::string before = FileDigest(path);

  // The total has two origins. A device takes it from the boot sector's TotalSectors32, an image
  // from its file size, 40 * 2048 = 81920 sectors.
  const struct {
    const char* name;
    bool device, formatMode;
    std::uint8_t step;
    std::int64_t total;
  } rows[] = {
      {"device, deleted mode", true, false, 1, boot.TotalSectors32},
      {"device, format mode", true, true, 1, boot.TotalSectors32},
      {"image, deleted mode", false, false, 1, 40 * 2048},
  };
  for (const auto& r : rows) {
    NewVolume();
    if (r.device)
      ChooseDevice(path);
    else
      ASSERT_TRUE(OpenPartitionImage(path)) << r.name;
    Options.FormatMode = r.formatMode;
    // Filled with a pattern first, so the comparison with the image below can pass only if Prepare
    // really loaded the FAT.
    Volume->Map.Fat.Bytes.fill(0xEE);
    const auto p = Prepare();
    ASSERT_TRUE(p.Ok) << r.name;
    EXPECT_FALSE(p.Error) << r.name;
    EXPECT_EQ(p.ScanStep, r.step) << r.name;
    EXPECT_EQ(p.StartSector, dataStart) << r.name;
    EXPECT_EQ(p.Total, r.total) << r.name;
    EXPECT_EQ(Reporter.Sectors, r.total) << r.name;
    const TFatWindow& fat = Volume->Map.Fat;
    EXPECT_EQ(Volume->Map.SectorsPerCluster, 1);
    // The first FAT begins right after the reserved sectors, so its start sector equals the
    // reserved count. The loaded window begins there as well, which is why both fields hold the
    // same number at this point.
    EXPECT_EQ(fat.FatStartSector, boot.ReservedSectors);
    EXPECT_EQ(fat.WindowSector, boot.ReservedSectors);
    EXPECT_EQ(fat.DataStartSector, dataStart);
    EXPECT_EQ(fat.WindowStart, 0);
    EXPECT_EQ(fat.WindowEnd, 10240);
    EXPECT_TRUE(std::equal(fat.Bytes.begin(), fat.Bytes.end(), image.begin() + boot.ReservedSectors * 512))
        << r.name;
    // For the device rows Prepare itself has opened the source, as ChooseDevice leaves it closed.
    EXPECT_TRUE(Volume->Source.IsOpen());
    EXPECT_EQ(Volume->Source.Kind(), r.device ? TSourceKind::PartitionDevice : TSourceKind::PartitionImage);
  }
  EXPECT_EQ(FileDigest(path), before);
}

TEST_F(PrepareTest, Fat32StartSectorSkipsBothFatsWithEightSectorClusters) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string path = Dir / "fat8.img";
  // 300 MiB is 614400 sectors, or about 76,000 clusters of 8 sectors, enough for FAT32.
  ASSERT_TRUE(MakeFat32Image(path, 300, 8));
  ASSERT_TRUE(OpenPartitionImage(path));
  const auto p = Prepare();
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.ScanStep, 8);
  EXPECT_EQ(p.StartSector, Fat32ClusterSector(path, 2));
  EXPECT_EQ(p.Total, 300 * 2048);
}

TEST_F(PrepareTest, NtfsImageBuildsTheBitmapFileInTheStoreFolder) {
  if (!HaveTools({"mkntfs"})) GTEST_SKIP() << "tools missing";
  const std::string path = Dir / "ntfs.img";
  ASSERT_TRUE(MakeNtfsImage(path, 16));
  const std::string before = FileDigest(path);
  // The bitmap depends on the free-clusters option and the step on the format mode: deleted mode
  // steps by the cluster of 8 sectors, format mode looks at every sector.
  const struct { const char* name; bool freeOnly, formatMode; std::uint8_t step; bool bitmap; } rows[] = {
      {"deleted, free clusters only", true, false, 8, true},
      {"deleted, every cluster", false, false, 8, false},
      {"format mode", true, true, 1, true},
  };
  for (const auto& r : rows) {
    NewVolume();
    ASSERT_TRUE(OpenPartitionImage(path));
    ASSERT_EQ(Volume->FileSystemName, "NTFS");
    Options.FreeClustersOnly = r.freeOnly;
    Options.FormatMode = r.formatMode;
    // Each row gets its own store folder, named after its two flags, so a bitmap left by an
    // earlier row cannot satisfy the check for this one.
    ScratchDir store(std::string("PrepareStore") + (r.freeOnly ? "1" : "0") + (r.formatMode ? "1" : "0"));
    const auto p = Prepare(store.Path() + "/");
    ASSERT_TRUE(p.Ok) << r.name;
    EXPECT_EQ(p.ScanStep, r.step) << r.name;
    EXPECT_EQ(p.StartSector, 0);
    EXPECT_EQ(p.Total, 16 * 2048);
    EXPECT_EQ(Volume->Map.Ntfs.MftCluster, 4);
    EXPECT_EQ(std::filesystem::exists(store / "bitmap"), r.bitmap) << r.name;
    if (r.bitmap) {
      // At one bit per 4096-byte cluster, 16 MiB needs only about 512 bytes. The expected size is
      // that of one whole cluster instead.
      EXPECT_EQ(std::filesystem::file_size(store / "bitmap"), 4096u);
      EXPECT_TRUE(Volume->Map.Ntfs.Stream.IsOpen());
    }
    // The stream has the bitmap in this row's store folder open, and it is closed before that
    // folder object goes out of scope.
    Volume->Map.Ntfs.Stream.Close();
  }
  EXPECT_EQ(FileDigest(path), before);
}

TEST_F(PrepareTest, ZeroSectorsPerClusterIsRefused) {
  if (!HaveTools({"mkfs.vfat", "mkntfs"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; bool ntfs; const char* error; } rows[] = {
      {"fat32", false, "cluster size 0 in the FAT32 boot sector"},
      {"ntfs", true, "cluster size 0 in the NTFS boot sector"},
  };
  for (const auto& r : rows) {
    NewVolume();
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(r.ntfs ? MakeNtfsImage(path, 16) : MakeFat32Image(path, 40, 1));
    const std::array<std::uint8_t, 1> zero{0};
    // Offset 13 is the cluster size. The file system text is untouched, so the image still opens,
    // and the refusal comes from Prepare.
    ASSERT_TRUE(PatchBytes(path, 13, zero));
    ASSERT_TRUE(OpenPartitionImage(path)) << r.name;
    ScratchDir store("ZeroClusterStore");
    const auto p = Prepare(store.Path() + "/");
    EXPECT_FALSE(p.Ok) << r.name;
    EXPECT_EQ(Messages(), std::vector<std::string>{"error,扇区每簇为0,不可识别的分区格式"}) << r.name;
    ASSERT_TRUE(p.Error) << r.name;
    EXPECT_EQ(p.Error->Text(), r.error);
    EXPECT_EQ(p.Error->Cause, TVolumeError::TCause::Corrupt);
    // The refusal has to come before anything is written to the store folder.
    EXPECT_FALSE(std::filesystem::exists(store / "bitmap"));
  }
}

TEST_F(PrepareTest, SourcesOf2To31SectorsOrMoreAreRefused) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string fat = Dir / "fat.img";
  ASSERT_TRUE(MakeFat32Image(fat, 40, 1));
  // The first MiB of a real FAT32 image, copied to the front of each huge file, supplies the boot
  // sector and the FAT that Prepare reads.
  std::vector<std::uint8_t> head = ReadBytes(fat);
  head.resize(1 << 20);
  const std::int64_t tib = std::int64_t{1} << 40;
  // 2^40 / 512 is 2147483648 sectors, one more than the largest total. Taking off 256 bytes gives
  // 2147483647.5, which rounds to the even 2147483648 and is refused too; taking off 512 bytes
  // gives exactly 2147483647 and passes.
  const struct { const char* name; std::int64_t bytes; bool ok; std::int32_t total; } rows[] = {
      {"1 TiB", tib, false, 0},
      {"1 TiB less half a sector rounds up to 2^31", tib - 256, false, 0},
      {"1 TiB less a sector", tib - 512, true, 2147483647},
  };
  for (const auto& r : rows) {
    NewVolume();
    const std::string path = Dir / "huge.img";
    // The name is reused, so the last row's file is removed before one of a different size is
    // made. The files are sparse and take up little real space.
    std::filesystem::remove(path);
    ASSERT_TRUE(MakeSparseFile(path, r.bytes));
    ASSERT_TRUE(PatchBytes(path, 0, head));
    ASSERT_TRUE(OpenPartitionImage(path));
    ASSERT_EQ(Volume->FileSystemName, "FAT32");
    const auto p = Prepare();
    EXPECT_EQ(p.Ok, r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(p.Total, r.total) << r.name;
      EXPECT_TRUE(Messages().empty()) << r.name;
    } else {
      EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors}) << r.name;
      ASSERT_TRUE(p.Error) << r.name;
      EXPECT_EQ(p.Error->Text(), "2147483648 sectors, more than 2147483647 in the source") << r.name;
    }
  }
  // A FAT32 device whose boot sector counts 2^31 sectors.
  const std::array<std::uint8_t, 4> big{0x00, 0x00, 0x00, 0x80};
  ASSERT_TRUE(PatchBytes(fat, 32, big));
  NewVolume();
  ChooseDevice(fat);
  const auto p = Prepare();
  EXPECT_FALSE(p.Ok);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors});
  ASSERT_TRUE(p.Error);
  EXPECT_EQ(p.Error->Text(), "2147483648 sectors, more than 2147483647 in the FAT32 boot sector");
}

TEST_F(PrepareTest, SourcesThatCannotBeOpened) {
  const struct { const char* name; TSourceKind kind; std::string device; } rows[] = {
      {"partition device", TSourceKind::PartitionDevice, Dir / "absent"},
      {"whole disk that does not exist", TSourceKind::WholeDisk, ""},
      {"whole disk that cannot be opened", TSourceKind::WholeDisk, Dir / "absent"},
      {"partition image never opened", TSourceKind::PartitionImage, ""},
      {"whole-disk image never opened", TSourceKind::WholeDiskImage, ""},
  };
  for (const auto& r : rows) {
    NewVolume();
    // The options are set directly, without the helpers that open or choose a source. Device kinds
    // then fail when Prepare opens the path, image kinds because Prepare expects a source that is
    // already open; both must end with the same message and cause.
    Options.Kind = r.kind;
    Options.DevicePath = r.device;
    const auto p = Prepare();
    EXPECT_FALSE(p.Ok) << r.name;
    EXPECT_EQ(Messages(), std::vector<std::string>{"error,打开失败"}) << r.name;
    ASSERT_TRUE(p.Error) << r.name;
    EXPECT_EQ(p.Error->Cause, TVolumeError::TCause::Io) << r.name;
    EXPECT_EQ(p.Error->Structure, "source") << r.name;
  }
}

TEST_F(PrepareTest, WholeDiskOpensTheDiskWithItsRealSize) {
  // Opens and measures the machine's first disk read-only; reads nothing.
  const std::string path = WholeDiskPath(0);
  TFileStream probe;
  if (path.empty() || !probe.OpenRead(path)) GTEST_SKIP() << "no readable whole disk";
  const std::int64_t sectors = RoundBytesToSectors(probe.Size());
  probe.Close();
  // A FAT32 name is set on purpose. The step of 1, start at 0 and cluster size of 8 below show
  // that a whole disk is not prepared as a FAT32 partition because of it.
  Volume->SetFileSystem("FAT32");
  Options.Kind = TSourceKind::WholeDisk;
  Options.DevicePath = path;
  const auto p = Prepare();
  // The outcome depends on the machine: a disk above the limit has to be refused, and that counts
  // as a pass.
  if (sectors > kMaxScanSectors) {
    EXPECT_FALSE(p.Ok);
    EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors});
    return;
  }
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.ScanStep, 1);
  EXPECT_EQ(p.StartSector, 0);
  EXPECT_EQ(p.Total, sectors);
  EXPECT_EQ(Volume->Map.SectorsPerCluster, 8);
  EXPECT_EQ(Volume->Source.Path(), path);
  EXPECT_EQ(Volume->Source.Kind(), TSourceKind::WholeDisk);
  EXPECT_FALSE(p.FreeClustersOnly);  // a disk has no cluster map
  EXPECT_EQ(Reporter.Sectors, sectors);
}

TEST_F(PrepareTest, FatWindowThatCannotBeReadStopsWithALogLine) {
  std::vector<std::uint8_t> image = BootSectorWith({{82, "FAT32   "}});
  image[13] = 1;
  image[14] = 40;  // reserved sectors: the FAT starts past the image's end
  // 30 sectors exist and the FAT should begin at sector 40. The boot sector itself reads well, so
  // opening succeeds and Prepare fails on the FAT with short-read code 3, which the log line gives
  // before the sector number.
  image.resize(30 * 512);
  ASSERT_TRUE(WriteBytes(Dir / "cut.img", image));
  ASSERT_TRUE(OpenPartitionImage(Dir / "cut.img"));
  const auto p = Prepare();
  EXPECT_FALSE(p.Ok);
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"读fat表错误3sec40"});
  ASSERT_TRUE(p.Error);
  EXPECT_EQ(p.Error->Text(), "sector 40 unreadable in the first FAT");
  EXPECT_EQ(p.Error->Cause, TVolumeError::TCause::Io);
}

// ---- The boot sector's facts ----

// A FAT32 or NTFS boot sector as a formatter writes it: 512 bytes per
// sector, 8 sectors per cluster, 32 reserved sectors, 2 FATs of 1000
// sectors, the end marker; the MFT at cluster 4.
std::vector<std::uint8_t> SoundBootSector(TFileSystem fs) {
  // Meant for Fat32 and Ntfs only, as the fields below are filled in for one or the other.
  std::vector<std::uint8_t> s =
      fs == TFileSystem::Ntfs ? BootSectorWith({{3, "NTFS    "}}) : BootSectorWith({{82, "FAT32   "}});
  PutU16(s, 11, 512);
  s[13] = 8;
  if (fs == TFileSystem::Fat32) {
    PutU16(s, 14, 32);
    s[16] = 2;
    PutU32(s, 36, 1000);
  } else {
    PutU64(s, 48, 4);
  }
  return s;
}

TEST(BootSectorFactsTest, DamagedBootSectorsNameTheStructureAndTheFact) {
  using Patch = std::function<void(std::vector<std::uint8_t>&)>;
  // Each patch damages one fact of a sound sector, and the errors must come in the order listed.
  // Only a cluster size of 0 makes the sector unusable; the other facts are reported while the
  // scan goes on. A reserved count of 0x8000 reads as -32768, and an MFT cluster with all bits set
  // as -1.
  const struct {
    const char* name;
    TFileSystem fs;
    Patch patch;
    std::vector<std::string> errors;
    const char* unusable;  // nullptr: the scan goes on
  } rows[] = {
      {"sound FAT32", TFileSystem::Fat32, [](auto&) {}, {}, nullptr},
      {"sound NTFS", TFileSystem::Ntfs, [](auto&) {}, {}, nullptr},
      {"FAT32 cluster size 0", TFileSystem::Fat32, [](auto& s) { s[13] = 0; },
       {"cluster size 0 in the FAT32 boot sector"}, "cluster size 0 in the FAT32 boot sector"},
      {"NTFS cluster size 0", TFileSystem::Ntfs, [](auto& s) { s[13] = 0; },
       {"cluster size 0 in the NTFS boot sector"}, "cluster size 0 in the NTFS boot sector"},
      {"other file system, cluster size 0", TFileSystem::Unknown, [](auto& s) { s[13] = 0; },
       {"cluster size 0 in the boot sector"}, "cluster size 0 in the boot sector"},
      {"FAT32 bytes per sector 0", TFileSystem::Fat32, [](auto& s) { PutU16(s, 11, 0); },
       {"bytes per sector 0, not 512 in the FAT32 boot sector"}, nullptr},
      {"NTFS bytes per sector 4096", TFileSystem::Ntfs, [](auto& s) { PutU16(s, 11, 4096); },
       {"bytes per sector 4096, not 512 in the NTFS boot sector"}, nullptr},
      {"FAT32 cluster size 3", TFileSystem::Fat32, [](auto& s) { s[13] = 3; },
       {"cluster size 3, not a power of two in the FAT32 boot sector"}, nullptr},
      {"FAT32 reserved sectors 0", TFileSystem::Fat32, [](auto& s) { PutU16(s, 14, 0); },
       {"reserved sectors 0 in the FAT32 boot sector"}, nullptr},
      {"FAT32 reserved sectors negative", TFileSystem::Fat32, [](auto& s) { PutU16(s, 14, 0x8000); },
       {"reserved sectors -32768 in the FAT32 boot sector"}, nullptr},
      {"FAT32 one FAT", TFileSystem::Fat32, [](auto& s) { s[16] = 1; },
       {"FAT count 1, not 2 in the FAT32 boot sector"}, nullptr},
      {"FAT32 FAT size 0", TFileSystem::Fat32, [](auto& s) { PutU32(s, 36, 0); },
       {"FAT size 0 in the FAT32 boot sector"}, nullptr},
      {"NTFS MFT cluster negative", TFileSystem::Ntfs, [](auto& s) { PutU64(s, 48, ~std::uint64_t{0}); },
       {"MFT cluster -1, negative in the NTFS boot sector"}, nullptr},
      {"NTFS without the end marker", TFileSystem::Ntfs, [](auto& s) { s[510] = 0; },
       {"no end marker 55 AA in the NTFS boot sector"}, nullptr},
      {"FAT32 zeroed but its name", TFileSystem::Fat32, [](auto& s) {
         // Bytes 82 to 86, the text "FAT32", are kept. With everything else zero, all six facts
         // are reported together, but the unusable one is still the cluster size, although it is
         // second in the list.
         std::fill(s.begin(), s.begin() + 82, 0);
         std::fill(s.begin() + 87, s.end(), 0);
       },
       {"bytes per sector 0, not 512 in the FAT32 boot sector", "cluster size 0 in the FAT32 boot sector",
        "reserved sectors 0 in the FAT32 boot sector", "FAT count 0, not 2 in the FAT32 boot sector",
        "FAT size 0 in the FAT32 boot sector", "no end marker 55 AA in the FAT32 boot sector"},
       "cluster size 0 in the FAT32 boot sector"},
  };
  for (const auto& r : rows) {
    // The row for an unknown file system starts from the FAT32 sector; only the checks below are
    // told that it is unknown.
    std::vector<std::uint8_t> sector = SoundBootSector(r.fs == TFileSystem::Ntfs ? r.fs : TFileSystem::Fat32);
    r.patch(sector);
    TBootSector boot;
    ASSERT_TRUE(ParseBootSector(sector, boot)) << r.name;
    std::vector<std::string> texts;
    for (const TVolumeError& e : CheckBootSector(boot, r.fs)) {
      EXPECT_EQ(e.Cause, TVolumeError::TCause::Corrupt) << r.name;
      EXPECT_EQ(e.Structure, BootSectorName(r.fs)) << r.name;
      texts.push_back(e.Text());
    }
    EXPECT_EQ(texts, r.errors) << r.name;
    const auto unusable = UnusableBootSector(boot, r.fs);
    // No error and a null expectation both become an empty string, so one comparison covers usable
    // and unusable sectors.
    EXPECT_EQ(unusable ? unusable->Text() : std::string(), r.unusable ? r.unusable : "") << r.name;
  }
}

TEST(BootSectorFactsTest, RealFileSystemsHaveNone) {
  if (!HaveTools({"mkfs.vfat", "mkntfs"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("BootSectorFacts");
  const struct { const char* name; bool ntfs; } rows[] = {{"fat32", false}, {"ntfs", true}};
  for (const auto& r : rows) {
    const std::string path = dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(r.ntfs ? MakeNtfsImage(path, 16) : MakeFat32Image(path, 40, 1));
    TBootSector boot;
    ASSERT_TRUE(ParseBootSector(ReadBytes(path), boot));
    const TFileSystem fs = FileSystemOfName(PartitionFileSystem(boot));
    EXPECT_EQ(fs, r.ntfs ? TFileSystem::Ntfs : TFileSystem::Fat32);
    // The streamed text is evaluated only when the check fails, so element 0 is read only when the
    // list has one.
    EXPECT_TRUE(CheckBootSector(boot, fs).empty()) << r.name << ": " << CheckBootSector(boot, fs)[0].Text();
  }
}

// ---- The partition table ----

// An MBR with the given entries (status, type, first sector, sectors).
std::vector<std::uint8_t> Mbr(std::initializer_list<std::array<std::uint32_t, 4>> entries) {
  std::vector<std::uint8_t> s(512, 0);
  int i = 0;
  for (const auto& e : entries) {
    // The table starts at byte 446 with 16 bytes per entry, so the third begins at 478. Four
    // entries end at 510, where the marker follows, so four is the most this can take. An entry of
    // zeros leaves its slot empty.
    const std::int64_t at = 446 + 16 * i++;
    s[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(e[0]);
    s[static_cast<std::size_t>(at + 4)] = static_cast<std::uint8_t>(e[1]);
    PutU32(s, at + 8, e[2]);
    PutU32(s, at + 12, e[3]);
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

TEST(PartitionTableTest, EntriesAndTheFactsOfADamagedTable) {
  // An empty slot is not counted, so the row with a gap has 2 entries. A disk size of 0 turns the
  // end check off. The protective entry is accepted although its count runs far past 8192 sectors.
  // In the last row 4096 + 4097 = 8193, one sector too many. Errors number the partitions from 1.
  const struct {
    const char* name;
    std::vector<std::uint8_t> sector;
    std::int64_t diskSectors;
    const char* error;  // nullptr: read
    std::size_t entries;
    bool protective;
  } rows[] = {
      {"one FAT32 partition", Mbr({{0x80, 0x0C, 2048, 4096}}), 8192, nullptr, 1, false},
      {"two, a gap between", Mbr({{0, 0x07, 2048, 100}, {0, 0, 0, 0}, {0, 0x0B, 4096, 100}}), 0, nullptr, 2, false},
      {"GPT's protective entry", Mbr({{0, 0xEE, 1, 0xFFFFFFFF}}), 8192, nullptr, 1, true},
      {"empty table", Mbr({}), 8192, nullptr, 0, false},
      {"no end marker", std::vector<std::uint8_t>(512, 0), 8192, "no end marker 55 AA in the MBR", 0, false},
      {"short sector", std::vector<std::uint8_t>(100, 0), 8192, "only 100 bytes in the MBR", 0, false},
      {"bad status byte", Mbr({{0x12, 0x07, 2048, 100}}), 8192, "status byte 0x12 of partition 1 in the MBR", 0,
       false},
      {"past the disk's end", Mbr({{0, 0x07, 2048, 100}, {0, 0x07, 4096, 4097}}), 8192,
       "partition 2 ends past the disk's end (sector 8193 of 8192) in the MBR", 0, false},
  };
  for (const auto& r : rows) {
    TPartitionTable table;
    const auto error = ParsePartitionTable(r.sector, r.diskSectors, table);
    EXPECT_EQ(error ? error->Text() : std::string(), r.error ? r.error : "") << r.name;
    if (r.error) continue;
    EXPECT_EQ(table.Entries.size(), r.entries) << r.name;
    EXPECT_EQ(table.Protective(), r.protective) << r.name;
  }
}

TEST(PartitionTableTest, RealMbrDisk) {
  if (!HaveTools({"mkfs.vfat", "sfdisk"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("PartitionTable");
  const std::string part = dir / "part.img", disk = dir / "disk.img";
  ASSERT_TRUE(MakeFat32Image(part, 40, 1));
  ASSERT_TRUE(MakeMbrDiskImage(disk, 48, part, "c"));
  TSource source;
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  std::array<std::uint8_t, 512> sector{};
  ASSERT_EQ(source.ReadSectors(sector, 0, 1), 0);
  TPartitionTable table;
  // The returned error converts to false when the table was read. Passing the disk's real size
  // also tests the partition's end against the 48 MiB image.
  ASSERT_FALSE(ParsePartitionTable(sector, source.SizeSectors(), table));
  ASSERT_EQ(table.Entries.size(), 1u);
  EXPECT_EQ(table.Entries[0].Number, 1);
  // The "c" handed to MakeMbrDiskImage is the type in hexadecimal, 0x0C.
  EXPECT_EQ(table.Entries[0].Type, 0x0C);
  EXPECT_EQ(table.Entries[0].FirstSector, kMbrPartitionStart);
  EXPECT_FALSE(table.Protective());
}

}  // namespace
}  // namespace kestrav::test
