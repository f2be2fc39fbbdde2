// The volume reader: choosing a source, reading sectors, the read-ahead
// window, the boot sector and preparing a source for the scan.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileStream.h"
#include "support/DiskImages.h"
#include "volume/BootSector.h"
#include "volume/FreeClusterMap.h"
#include "volume/VolumeFixture.h"
#include "platform/Messages.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

namespace kestrav::test {
namespace {

// Sector number written by TaggedBytes at the start of each sector.
std::int64_t TaggedSector(std::span<const std::uint8_t> header) {
  std::string digits;
  for (std::size_t i = 8; i < 24 && header[i] >= '0' && header[i] <= '9'; ++i)
    digits += static_cast<char>(header[i]);
  return digits.empty() ? -1 : std::stoll(digits);
}

std::string Tag(std::span<const std::uint8_t> header) {
  return std::string(header.begin(), header.begin() + 8);
}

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
  const struct { const char* text; std::int32_t number; } rows[] = {
      {"c:\\", 3}, {"A:\\", 1}, {"z", 26}, {"Z:", 26}, {"", 0}, {"1:\\", 0},
      {"磁盘1", 0}, {"/dev/sda1", 0}, {"img文件", 9},
  };
  for (const auto& r : rows) EXPECT_EQ(DriveNumber(r.text), r.number) << r.text;
}

TEST(RoundBytesToSectorsTest, NearestWholeSectorHalvesToEven) {
  const struct { std::int64_t bytes, sectors; } rows[] = {
      {1048576, 2048}, {0, 0},   {-1, 0},  {255, 0},  {256, 0},  {257, 1},
      {767, 1},        {768, 2}, {1280, 2}, {1281, 3}, {(std::int64_t{1} << 40) - 256, std::int64_t{1} << 31},
  };
  for (const auto& r : rows) EXPECT_EQ(RoundBytesToSectors(r.bytes), r.sectors) << r.bytes;
}

TEST(BootSectorTest, PartitionFileSystemFromTexts) {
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
  EXPECT_EQ(Fat32DataStartSector(b), static_cast<std::int16_t>(0x8020) + 20000);
  EXPECT_FALSE(ParseBootSector(std::span(s).first(511), b));
}

TEST(VolumeSourcesTest, DiskNamesAndWholeDisks) {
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
  const std::string partitions =
      "major minor  #blocks  name\n\n"
      "   7        0      1024 loop0\n"
      "   8        0  41943040 sda\n"
      "   8        1  41942016 sda1\n"
      "  11        0   1048575 sr0\n"
      " 259        0 500107608 nvme0n1\n"
      " 259        1    524288 nvme0n1p1\n"
      " 252        0  41943040 vda\n";
  auto whole = [](const std::string& n) {
    return n == "sda" || n == "nvme0n1" || n == "vda" || n == "loop0" || n == "sr0";
  };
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
  std::unique_ptr<ScratchDir> Dir;
  std::string Image;
  std::vector<std::uint8_t> Bytes;

  void OpenTagged(std::int64_t size) {
    Dir = std::make_unique<ScratchDir>("ReadSectors");
    Image = *Dir / "tagged.img";
    Bytes = TaggedBytes("SECT", size);
    ASSERT_TRUE(WriteBytes(Image, Bytes));
    ASSERT_TRUE(Form->Volume.VolumeHandle.OpenRead(Image));
  }
};

TEST_F(ReadSectorsTest, ResultCodesAndTheCutAtTotalSectors) {
  OpenTagged(1048576);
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
    Form->Volume.TotalSectors = r.totalSectors;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max<std::int64_t>(r.count, 1)) * 512, 0xAA);
    EXPECT_EQ(Form->Volume.ReadSectors(buf, r.first, r.count), r.result) << r.name;
    if (r.bytesRead < 0) continue;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + r.bytesRead, Bytes.begin() + r.first * 512))
        << r.name;
    EXPECT_TRUE(std::all_of(buf.begin() + r.bytesRead, buf.end(), [](auto b) { return b == 0xAA; }))
        << r.name;
  }
}

TEST_F(ReadSectorsTest, ClosedSourceFailsPositioning) {
  std::array<std::uint8_t, 512> buf{};
  EXPECT_EQ(Form->Volume.ReadSectors(buf, 0, 1), 2);
}

// ---- The read-ahead window ----

class ReadPageHeaderTest : public ReadSectorsTest {
 protected:
  static constexpr std::int64_t kWindow = 16;

  // What the scan does before its first probe.
  void LoadFirstWindow(std::int32_t start, std::int64_t window) {
    auto& st = Form->Volume;
    st.ScanWindowStart = start;
    st.ScanWindowEnd = static_cast<std::int32_t>(start + window);
    st.ScanWindow.assign(static_cast<std::size_t>(window) * 512, 0);
    ASSERT_EQ(Form->Volume.ReadSectors(st.ScanWindow, start, window), 0);
  }

  // Rewrites the start of a sector in the image behind the reader's back,
  // so that a header served from the window shows the old tag.
  void Overwrite(std::int64_t sector) {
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
    std::array<std::uint8_t, 512> header{};
    Probe p;
    p.result = Form->Volume.ReadPageHeader(header, useWindow, total, window, sector);
    p.tag = Tag(header);
    p.sector = TaggedSector(header);
    return p;
  }

  void ExpectWindow(std::int32_t start, std::int32_t end) {
    EXPECT_EQ(Form->Volume.ScanWindowStart, start);
    EXPECT_EQ(Form->Volume.ScanWindowEnd, end);
  }
};

TEST_F(ReadPageHeaderTest, InsideTheWindowServedFromIt) {
  OpenTagged(40 * 512);
  LoadFirstWindow(0, kWindow);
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
  EXPECT_EQ(Form->Volume.ScanWindow.size(), 8u * 512);
  Overwrite(39);
  p = Read(39, true, 40);
  EXPECT_EQ(p.tag, "SECT____");
  EXPECT_EQ(p.sector, 39);
}

TEST_F(ReadPageHeaderTest, WindowsBeginAtTheStartSectorPlusWholeWindows) {
  OpenTagged(400 * 512);
  LoadFirstWindow(100, kWindow);
  const struct { std::int64_t sector; std::int32_t start; } rows[] = {
      {115, 100}, {116, 116}, {150, 148}, {151, 148}, {163, 148}, {164, 164}, {399, 388},
  };
  for (const auto& r : rows) {
    const Probe p = Read(r.sector, true, 400);
    EXPECT_EQ(p.result, 0) << r.sector;
    EXPECT_EQ(p.sector, r.sector);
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
  Overwrite(34);
  p = Read(34, true, 48);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.tag, "FRESH___");
  EXPECT_EQ(Read(45, true, 48).result, 1);
  ExpectWindow(32, 48);
}

TEST_F(ReadPageHeaderTest, EverySectorOfASourceInOrderWithTheScanWindow) {
  const std::int64_t sectors = 40960;  // 20 MiB: three whole windows and a short one
  OpenTagged(sectors * 512);
  Form->Volume.TotalSectors = sectors;
  LoadFirstWindow(0, kScanWindowSectors);
  for (std::int64_t s = 0; s < sectors; ++s) {
    const Probe p = Read(s, true, sectors, kScanWindowSectors);
    ASSERT_EQ(p.result, 0) << s;
    ASSERT_EQ(p.sector, s);
  }
  ExpectWindow(36864, 36864 + 12288);
  EXPECT_EQ(Form->Volume.ScanWindow.size(), (40960u - 36864u) * 512);
}

TEST_F(ReadPageHeaderTest, ShortDestinationIsRefused) {
  OpenTagged(40 * 512);
  std::array<std::uint8_t, 95> small{};
  EXPECT_EQ(Form->Volume.ReadPageHeader(small, false, 40, kWindow, 0), 1);
}

// ---- Choosing a source ----

class ChooseSourceTest : public VolumeFixture {
 protected:
  ScratchDir Dir{"ChooseSource"};
};

TEST_F(ChooseSourceTest, PartitionImagesOfRealFileSystems) {
  if (!HaveTools({"mkfs.vfat", "mkntfs", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; std::string command; const char* label5; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ntfs", "mkntfs -F -Q", "NTFS"},
      {"ext2", "mkfs.ext2 -q -F", nullptr},
      {"fat16", "mkfs.vfat -F 16", nullptr},
  };
  for (const auto& r : rows) {
    NewForm();
    Host.Shown.clear();
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    const std::string before = FileDigest(path);
    ChooseImage(path, true);
    EXPECT_EQ(Form->Label16.Caption(), "IMG") << r.name;
    EXPECT_EQ(Form->edtfilename.Text(), path) << r.name;
    ASSERT_GE(Host.Shown.size(), 2u);
    EXPECT_EQ(Host.Shown[0].Kind, "open");
    EXPECT_EQ(Host.Shown[0].Caption, "请选择img文件");
    EXPECT_EQ(Host.Shown[1].Kind, "yesno");
    EXPECT_EQ(Host.Shown[1].Caption, "数据文件类型选择");
    EXPECT_EQ(Host.Shown[1].Text, "此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否");
    if (r.label5) {
      EXPECT_EQ(Form->Label5.Caption(), r.label5) << r.name;
      EXPECT_TRUE(Form->Button2.Enabled()) << r.name;
      EXPECT_TRUE(Messages().empty()) << r.name;
    } else {
      EXPECT_EQ(Messages(), std::vector<std::string>{"error,不可识别的分区格式 "}) << r.name;
      EXPECT_FALSE(Form->Button2.Enabled()) << r.name;
    }
    EXPECT_FALSE(Form->Volume.WholeDiskImage);
    EXPECT_EQ(FileDigest(path), before) << r.name;
  }
}

TEST_F(ChooseSourceTest, NtfsTextWinsOverFat32Text) {
  std::vector<std::uint8_t> image = BootSectorWith({{3, "NTFS"}, {82, "FAT32"}});
  image.resize(1 << 20);
  ASSERT_TRUE(WriteBytes(Dir / "both.img", image));
  ChooseImage(Dir / "both.img", true);
  EXPECT_EQ(Form->Label5.Caption(), "NTFS");
  EXPECT_TRUE(Form->Button2.Enabled());
}

TEST_F(ChooseSourceTest, CancelledDialogUsesTheEditsTextAndFailsToOpen) {
  Form->ComboBox1.SetText(msg::kImageItem);
  Host.OpenAnswers.push_back(std::nullopt);
  Form->Run(&Tfrmfindmdffile::ComboBox1Select);
  EXPECT_EQ(Form->edtfilename.Text(), "filename");
  EXPECT_EQ(Messages(), std::vector<std::string>{"error,打开失败"});
  EXPECT_FALSE(Form->Button2.Enabled());
  EXPECT_FALSE(Form->Volume.VolumeHandle.IsOpen());
}

TEST_F(ChooseSourceTest, UnreadableBootSectorIsLogged) {
  ASSERT_TRUE(WriteBytes(Dir / "short.img", std::vector<std::uint8_t>(100, 1)));
  ChooseImage(Dir / "short.img", true);
  EXPECT_EQ(Form->Memo1.Lines(), std::vector<std::string>{"512error3sec0"});
  EXPECT_FALSE(Form->Button2.Enabled());
}

TEST_F(ChooseSourceTest, WholeDiskImageSetsFormatModeAndPreparesWithoutABootSector) {
  if (!HaveTools({"mkfs.vfat", "sfdisk"})) GTEST_SKIP() << "tools missing";
  const std::string part = Dir / "part.img", disk = Dir / "disk.img";
  ASSERT_TRUE(MakeFat32Image(part, 40, 1));
  ASSERT_TRUE(MakeMbrDiskImage(disk, 48, part, "c"));
  const std::string before = FileDigest(disk);
  Form->Label5.SetCaption("NTFS");
  ChooseImage(disk, false);
  EXPECT_TRUE(Form->Volume.WholeDiskImage);
  EXPECT_TRUE(Form->RadioButton2.Checked());
  EXPECT_FALSE(Form->CheckBox2.Checked());
  EXPECT_FALSE(Form->CheckBox2.Enabled());
  EXPECT_TRUE(Form->Button2.Enabled());
  EXPECT_EQ(Form->Label16.Caption(), "IMG");
  EXPECT_EQ(Form->Label5.Caption(), "NTFS");  // left as it was
  // The scan started at once: it asked for the fragment file (cancelled here).
  ASSERT_EQ(Host.Shown.size(), 3u);
  EXPECT_EQ(Host.Shown[2].Kind, "save");
  EXPECT_EQ(Host.Shown[2].Caption, "保存MDF碎片信息,请确保空间足够");

  const auto p = Prepare();
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.ScanStep, 8);
  EXPECT_EQ(p.StartSector, 0);
  EXPECT_EQ(p.Total, 48 * 2048);
  EXPECT_EQ(Form->Volume.SectorsPerCluster, 8);
  EXPECT_EQ(Form->Edit1.Text(), std::to_string(48 * 2048));
  // The partition's boot sector is where the table puts it.
  std::array<std::uint8_t, 512> boot{};
  ASSERT_EQ(Form->Volume.ReadSectors(boot, kMbrPartitionStart, 1), 0);
  EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 87), "FAT32");
  EXPECT_EQ(FileDigest(disk), before);
}

TEST_F(ChooseSourceTest, LogicalDriveNamesItsFileSystemAndOpensNothing) {
  if (!HaveTools({"mkfs.vfat", "mkntfs", "mkfs.ext2"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; std::string command; const char* label5; } rows[] = {
      {"fat32", "mkfs.vfat -F 32 -s 1", "FAT32"},
      {"ntfs", "mkntfs -F -Q", "NTFS"},
      {"ext2", "mkfs.ext2 -q -F", "EXT2"},
  };
  for (const auto& r : rows) {
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(MakeSparseFile(path, 40 << 20));
    ASSERT_EQ(RunCommand(r.command + " " + ShellQuote(path) + " >/dev/null"), 0) << r.name;
    Drives.push_back(path);
  }
  NewForm();
  ASSERT_EQ(Form->ComboBox1.Items().size(), 4u);
  EXPECT_FALSE(Form->Button2.Enabled());
  for (int i = 0; i < 3; ++i) {
    Form->ComboBox1.SetItemIndex(i);
    Form->Run(&Tfrmfindmdffile::ComboBox1Select);
    EXPECT_EQ(Form->Label16.Caption(), "DRIVER");
    EXPECT_EQ(Form->Label5.Caption(), rows[i].label5);
    EXPECT_TRUE(Form->Button2.Enabled());
    EXPECT_FALSE(Form->Volume.VolumeHandle.IsOpen());
  }
  ChooseDrive(Dir / "absent");
  EXPECT_EQ(Form->Label5.Caption(), "");
  EXPECT_TRUE(Messages().empty());
}

// ---- Preparing a source ----

class PrepareTest : public VolumeFixture {
 protected:
  ScratchDir Dir{"PrepareSource"};
};

TEST_F(PrepareTest, Fat32LogicalDriveAndPartitionImage) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string path = Dir / "fat.img";
  ASSERT_TRUE(MakeFat32Image(path, 40, 1));
  const auto image = ReadBytes(path);
  TBootSector boot;
  ASSERT_TRUE(ParseBootSector(image, boot));
  const std::int64_t dataStart = Fat32DataStartSector(boot);
  const std::string before = FileDigest(path);

  const struct {
    const char* name;
    bool drive, formatMode;
    std::uint8_t step;
    std::int64_t total;
  } rows[] = {
      {"drive, deleted mode", true, false, 1, boot.TotalSectors32},
      {"drive, format mode", true, true, 1, boot.TotalSectors32},
      {"image, deleted mode", false, false, 1, 40 * 2048},
  };
  for (const auto& r : rows) {
    Drives = {path};
    NewForm();
    if (r.drive)
      ChooseDrive(path);
    else
      ChooseImage(path, true);
    Form->RadioButton2.SetChecked(r.formatMode);
    Form->Volume.FatWindow.fill(0xEE);
    const auto p = Prepare();
    ASSERT_TRUE(p.Ok) << r.name;
    EXPECT_EQ(p.ScanStep, r.step) << r.name;
    EXPECT_EQ(p.StartSector, dataStart) << r.name;
    EXPECT_EQ(p.Total, r.total) << r.name;
    EXPECT_EQ(Form->Edit1.Text(), std::to_string(r.total)) << r.name;
    EXPECT_EQ(Form->Volume.SectorsPerCluster, 1);
    EXPECT_EQ(Form->Volume.FatStartSector, boot.ReservedSectors);
    EXPECT_EQ(Form->Volume.FatWindowSector, boot.ReservedSectors);
    EXPECT_EQ(Form->Volume.DataStartSector, dataStart);
    EXPECT_EQ(Form->Volume.FatWindowStart, 0);
    EXPECT_EQ(Form->Volume.FatWindowEnd, 10240);
    EXPECT_TRUE(std::equal(Form->Volume.FatWindow.begin(), Form->Volume.FatWindow.end(),
                           image.begin() + boot.ReservedSectors * 512))
        << r.name;
    EXPECT_TRUE(Form->Volume.VolumeHandle.IsOpen());
  }
  EXPECT_EQ(FileDigest(path), before);
}

TEST_F(PrepareTest, Fat32StartSectorSkipsBothFatsWithEightSectorClusters) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string path = Dir / "fat8.img";
  ASSERT_TRUE(MakeFat32Image(path, 300, 8));
  ChooseImage(path, true);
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
  const struct { const char* name; bool freeOnly, formatMode; std::uint8_t step; bool bitmap; } rows[] = {
      {"deleted, free clusters only", true, false, 8, true},
      {"deleted, every cluster", false, false, 8, false},
      {"format mode", true, true, 1, true},
  };
  for (const auto& r : rows) {
    NewForm();
    ChooseImage(path, true);
    ASSERT_EQ(Form->Label5.Caption(), "NTFS");
    Form->CheckBox2.SetChecked(r.freeOnly);
    Form->RadioButton2.SetChecked(r.formatMode);
    ScratchDir store(std::string("PrepareStore") + (r.freeOnly ? "1" : "0") + (r.formatMode ? "1" : "0"));
    const auto p = Prepare(store.Path() + "/");
    ASSERT_TRUE(p.Ok) << r.name;
    EXPECT_EQ(p.ScanStep, r.step) << r.name;
    EXPECT_EQ(p.StartSector, 0);
    EXPECT_EQ(p.Total, 16 * 2048);
    EXPECT_EQ(Form->Volume.MftCluster, 4);
    EXPECT_EQ(std::filesystem::exists(store / "bitmap"), r.bitmap) << r.name;
    if (r.bitmap) {
      EXPECT_EQ(std::filesystem::file_size(store / "bitmap"), 4096u);
      EXPECT_TRUE(Form->Volume.BitmapStream.IsOpen());
    }
    Form->Volume.BitmapStream.Close();
  }
  EXPECT_EQ(FileDigest(path), before);
}

TEST_F(PrepareTest, ZeroSectorsPerClusterIsRefused) {
  if (!HaveTools({"mkfs.vfat", "mkntfs"})) GTEST_SKIP() << "tools missing";
  const struct { const char* name; bool ntfs; } rows[] = {{"fat32", false}, {"ntfs", true}};
  for (const auto& r : rows) {
    NewForm();
    Host.Shown.clear();
    const std::string path = Dir / (std::string(r.name) + ".img");
    ASSERT_TRUE(r.ntfs ? MakeNtfsImage(path, 16) : MakeFat32Image(path, 40, 1));
    const std::array<std::uint8_t, 1> zero{0};
    ASSERT_TRUE(PatchBytes(path, 13, zero));
    ChooseImage(path, true);
    ASSERT_TRUE(Form->Button2.Enabled()) << r.name;
    ScratchDir store("ZeroClusterStore");
    EXPECT_FALSE(Prepare(store.Path() + "/").Ok) << r.name;
    EXPECT_EQ(Messages(), std::vector<std::string>{"error,扇区每簇为0,不可识别的分区格式"}) << r.name;
    EXPECT_FALSE(std::filesystem::exists(store / "bitmap"));
  }
}

TEST_F(PrepareTest, SourcesOf2To31SectorsOrMoreAreRefused) {
  if (!HaveTools({"mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  const std::string fat = Dir / "fat.img";
  ASSERT_TRUE(MakeFat32Image(fat, 40, 1));
  std::vector<std::uint8_t> head = ReadBytes(fat);
  head.resize(1 << 20);
  const std::int64_t tib = std::int64_t{1} << 40;
  const struct { const char* name; std::int64_t bytes; bool ok; std::int32_t total; } rows[] = {
      {"1 TiB", tib, false, 0},
      {"1 TiB less half a sector rounds up to 2^31", tib - 256, false, 0},
      {"1 TiB less a sector", tib - 512, true, 2147483647},
  };
  for (const auto& r : rows) {
    NewForm();
    Host.Shown.clear();
    const std::string path = Dir / "huge.img";
    std::filesystem::remove(path);
    ASSERT_TRUE(MakeSparseFile(path, r.bytes));
    ASSERT_TRUE(PatchBytes(path, 0, head));
    ChooseImage(path, true);
    ASSERT_EQ(Form->Label5.Caption(), "FAT32");
    const auto p = Prepare();
    EXPECT_EQ(p.Ok, r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(p.Total, r.total) << r.name;
      EXPECT_TRUE(Messages().empty()) << r.name;
    } else {
      EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors}) << r.name;
    }
  }
  // A FAT32 drive whose boot sector counts 2^31 sectors.
  const std::array<std::uint8_t, 4> big{0x00, 0x00, 0x00, 0x80};
  ASSERT_TRUE(PatchBytes(fat, 32, big));
  Drives = {fat};
  NewForm();
  Host.Shown.clear();
  ChooseDrive(fat);
  EXPECT_FALSE(Prepare().Ok);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors});
}

TEST_F(PrepareTest, SourcesThatCannotBeOpened) {
  const struct { const char* name; std::string source; } rows[] = {
      {"logical drive", Dir / "absent"},
      {"whole disk", "磁盘99"},
  };
  for (const auto& r : rows) {
    NewForm();
    Host.Shown.clear();
    Form->ComboBox1.SetText(r.source);
    Form->Label16.SetCaption("DRIVER");
    EXPECT_FALSE(Prepare().Ok) << r.name;
    EXPECT_EQ(Messages(), std::vector<std::string>{"error,打开失败"}) << r.name;
  }
}

TEST_F(PrepareTest, WholeDiskByNumberOpensTheDiskWithItsRealSize) {
  // Opens and measures the machine's first disk read-only; reads nothing.
  const std::string path = WholeDiskPath(0);
  TFileStream probe;
  if (path.empty() || !probe.OpenRead(path)) GTEST_SKIP() << "no readable whole disk";
  const std::int64_t sectors = RoundBytesToSectors(probe.Size());
  probe.Close();
  Form->ComboBox1.SetText("磁盘0");
  Form->Label16.SetCaption("DRIVER");
  Form->Label5.SetCaption("FAT32");
  const auto p = Prepare();
  if (sectors > kMaxScanSectors) {
    EXPECT_FALSE(p.Ok);
    EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTooManySectors});
    return;
  }
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.ScanStep, 1);
  EXPECT_EQ(p.StartSector, 0);
  EXPECT_EQ(p.Total, sectors);
  EXPECT_EQ(Form->Volume.SectorsPerCluster, 8);
  EXPECT_EQ(Form->Volume.VolumeHandle.Path(), path);
  EXPECT_FALSE(Form->CheckBox2.Checked());  // a disk has no cluster map
  EXPECT_EQ(Form->Edit1.Text(), std::to_string(sectors));
}

TEST_F(PrepareTest, FatWindowThatCannotBeReadStopsWithALogLine) {
  std::vector<std::uint8_t> image = BootSectorWith({{82, "FAT32   "}});
  image[13] = 1;
  image[14] = 40;  // reserved sectors: the FAT starts past the image's end
  image.resize(30 * 512);
  ASSERT_TRUE(WriteBytes(Dir / "cut.img", image));
  ChooseImage(Dir / "cut.img", true);
  EXPECT_FALSE(Prepare().Ok);
  EXPECT_EQ(Form->Memo1.Lines(), std::vector<std::string>{"读fat表错误3sec40"});
}

}  // namespace
}  // namespace kestrav::test
