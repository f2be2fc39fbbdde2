// A whole disk's partitions as its tables give them (MBR with logical
// partitions, GPT with its CRCs, a wiped table) and the sectors a scan of
// it probes: each partition on its own cluster grid, the rest one by one.
// Disks are laid out with sfdisk, partitions formatted with mkntfs and
// mkfs.vfat.
#include "volume/DiskLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "support/DiskImages.h"
#include "volume/PartitionTable.h"

namespace kestrav {
namespace {

using test::HaveTools;
using test::ScratchDir;
using test::ShellQuote;

TEST(PartitionTableTest, Crc32OfTheCheckString) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            0xCBF43926u);
}

std::vector<std::uint8_t> Ebr(std::uint8_t type0, std::uint32_t first0, std::uint32_t size0, std::uint8_t type1,
                              std::uint32_t first1, std::uint8_t status0 = 0) {
  std::vector<std::uint8_t> s(512, 0);
  s[446] = status0;
  s[446 + 4] = type0;
  PutU32(s, 446 + 8, first0);
  PutU32(s, 446 + 12, size0);
  s[462 + 4] = type1;
  PutU32(s, 462 + 8, first1);
  PutU32(s, 462 + 12, 1000);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

TEST(PartitionTableTest, ExtendedBootRecords) {
  TExtendedBootRecord r;
  ASSERT_FALSE(ParseExtendedBootRecord(Ebr(0x07, 63, 2000, 0x05, 4096), r));
  ASSERT_TRUE(r.Logical);
  EXPECT_EQ(r.Logical->FirstSector, 63u);
  EXPECT_EQ(r.Logical->Sectors, 2000u);
  ASSERT_TRUE(r.NextRelative);
  EXPECT_EQ(*r.NextRelative, 4096u);
  // The last of the chain.
  ASSERT_FALSE(ParseExtendedBootRecord(Ebr(0x0C, 2048, 100, 0, 0), r));
  EXPECT_TRUE(r.Logical);
  EXPECT_FALSE(r.NextRelative);
  // Damaged ones.
  auto noMarker = Ebr(0x07, 63, 2000, 0, 0);
  noMarker[511] = 0;
  const auto e1 = ParseExtendedBootRecord(noMarker, r);
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Text(), "no end marker 55 AA in the EBR");
  const auto e2 = ParseExtendedBootRecord(Ebr(0x07, 63, 2000, 0, 0, 0x12), r);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Text(), "status byte 0x12 of entry 1 in the EBR");
}

// ---- Real disks ----

struct PartitionSpec {
  std::int64_t start;
  std::int64_t sectors;
  const char* type;                 // sfdisk's: "7", "c", "5" (extended), or a GPT type name
  std::string image = "";           // copied in at its start when given
};

// A sparse disk image of `sectors` sectors laid out by sfdisk with `label`
// ("dos" or "gpt") and the partition images copied in.
bool MakeDisk(const std::string& disk, std::int64_t sectors, const std::string& label,
              const std::vector<PartitionSpec>& parts) {
  std::filesystem::remove(disk);
  if (!test::MakeSparseFile(disk, sectors * 512)) return false;
  std::string script = "label: " + label + "\n";
  for (const PartitionSpec& p : parts)
    script += "start=" + std::to_string(p.start) + ", size=" + std::to_string(p.sectors) + ", type=" + p.type + "\n";
  if (test::RunCommand("printf %s " + ShellQuote(script) + " | sfdisk -q --no-reread " + ShellQuote(disk)) != 0)
    return false;
  for (const PartitionSpec& p : parts) {
    if (p.image.empty()) continue;
    if (test::RunCommand("dd if=" + ShellQuote(p.image) + " of=" + ShellQuote(disk) + " bs=512 seek=" +
                         std::to_string(p.start) + " conv=notrunc,sparse status=none") != 0)
      return false;
  }
  return true;
}

struct RegionFacts {
  std::int64_t first, end;
  std::int32_t step;
  std::int64_t origin;
  std::string fileSystem;
};

std::vector<RegionFacts> Facts(const std::vector<TProbeRegion>& regions) {
  std::vector<RegionFacts> facts;
  for (const TProbeRegion& r : regions) facts.push_back({r.First, r.End, r.Step, r.Origin, r.FileSystem});
  return facts;
}

bool operator==(const RegionFacts& a, const RegionFacts& b) {
  return a.first == b.first && a.end == b.end && a.step == b.step && a.origin == b.origin &&
         a.fileSystem == b.fileSystem;
}
void PrintTo(const RegionFacts& f, std::ostream* os) {
  *os << "{" << f.first << ", " << f.end << ", step " << f.step << ", origin " << f.origin << ", " << f.fileSystem
      << "}";
}

std::int64_t Fat32DataStart(const std::string& image) {
  return test::Fat32ClusterSector(image, 2);
}

// The Windows XP/2003 layout: partitions at sectors 63 and 409663, and an
// extended partition with two logical ones.
TEST(DiskLayoutTest, MbrAt63WithLogicalPartitions) {
  if (!HaveTools({"sfdisk", "mkntfs", "mkfs.vfat"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("DiskLayoutMbr63");
  const std::string ntfs = dir / "ntfs.img", fat = dir / "fat.img", disk = dir / "disk.img";
  ASSERT_TRUE(test::MakeNtfsImage(ntfs, 16));
  ASSERT_TRUE(test::MakeFat32Image(fat, 40, 1));
  // 40 MiB of FAT32 with 1-sector clusters: its grid is every sector, from its data area.
  const std::int64_t fatSectors = 40 * 2048;
  const std::int64_t extended = 409663 + 65536;
  const std::int64_t logical1 = extended + 63, logical2 = extended + 63 + 40000 + 63;
  const std::int64_t total = logical2 + fatSectors + 1000;
  ASSERT_TRUE(MakeDisk(disk, total, "dos",
                       {{63, 409600, "7", ntfs},
                        {409663, 65536, "7", ntfs},
                        {extended, logical2 + fatSectors - extended, "5"},
                        {logical1, 40000, "7", ntfs},
                        {logical2, fatSectors, "c", fat}}));

  TSource source;
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  const TDiskLayout layout = ReadDiskLayout(source, total);
  ASSERT_TRUE(layout.TableRead);
  ASSERT_EQ(layout.Partitions.size(), 4u);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"MBR", 63}, {"MBR", 409663}, {"EBR", logical1}, {"EBR", logical2}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(layout.Partitions[i].Scheme, expected[i].first) << i;
    EXPECT_EQ(layout.Partitions[i].FirstSector, expected[i].second) << i;
  }
  EXPECT_EQ(layout.Partitions[2].Number, 5);
  EXPECT_EQ(layout.Partitions[3].Number, 6);

  const std::int64_t fatData = logical2 + Fat32DataStart(fat);
  EXPECT_EQ(Facts(ProbeRegions(source, layout, total, false)),
            (std::vector<RegionFacts>{
                {0, 63, 1, 0, ""},
                {63, 409663, 8, 63, "NTFS"},
                {409663, 475199, 8, 409663, "NTFS"},
                {475199, logical1, 1, 475199, ""},  // the EBR and the sectors before the logical partition
                {logical1, logical1 + 40000, 8, logical1, "NTFS"},
                {logical1 + 40000, logical2, 1, logical1 + 40000, ""},
                {logical2, logical2 + fatSectors, 1, fatData, "FAT32"},
                {logical2 + fatSectors, total, 1, logical2 + fatSectors, ""},
            }));
  // Every sector, asked for.
  EXPECT_EQ(Facts(ProbeRegions(source, layout, total, true)), (std::vector<RegionFacts>{{0, total, 1, 0, ""}}));

  // The table wiped: every sector.
  const std::array<std::uint8_t, 512> zeros{};
  ASSERT_TRUE(test::PatchBytes(disk, 0, zeros));
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  const TDiskLayout wiped = ReadDiskLayout(source, total);
  EXPECT_FALSE(wiped.TableRead);
  EXPECT_EQ(Facts(ProbeRegions(source, wiped, total, false)), (std::vector<RegionFacts>{{0, total, 1, 0, ""}}));
}

TEST(DiskLayoutTest, GptAndItsBackupHeader) {
  if (!HaveTools({"sfdisk", "mkntfs"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("DiskLayoutGpt");
  const std::string ntfs = dir / "ntfs.img", disk = dir / "disk.img";
  ASSERT_TRUE(test::MakeNtfsImage(ntfs, 16, 8192));
  const std::int64_t total = 2048 + 40000 + 40000 + 2048;
  ASSERT_TRUE(MakeDisk(disk, total, "gpt",
                       {{2048, 40000, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", ntfs},
                        {42048, 40000, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"}}));
  TSource source;
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  TDiskLayout layout = ReadDiskLayout(source, total);
  ASSERT_TRUE(layout.TableRead);
  ASSERT_EQ(layout.Partitions.size(), 2u);
  EXPECT_EQ(layout.Partitions[0].Scheme, "GPT");
  EXPECT_EQ(layout.Partitions[0].FirstSector, 2048);
  EXPECT_EQ(layout.Partitions[1].FirstSector, 42048);
  EXPECT_EQ(layout.Partitions[1].Sectors, 40000);
  // 8 KiB clusters: a grid of 16 sectors; the partition with no file system
  // is probed at every sector.
  EXPECT_EQ(Facts(ProbeRegions(source, layout, total, false)),
            (std::vector<RegionFacts>{{0, 2048, 1, 0, ""},
                                      {2048, 42048, 16, 2048, "NTFS"},
                                      {42048, 82048, 1, 42048, ""},
                                      {82048, total, 1, 82048, ""}}));

  // The primary header damaged: the backup at the disk's end is read.
  const std::array<std::uint8_t, 8> junk{1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(test::PatchBytes(disk, 512 + 40, junk));
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  layout = ReadDiskLayout(source, total);
  ASSERT_TRUE(layout.TableRead);
  EXPECT_EQ(layout.Partitions.size(), 2u);

  // Both headers gone (wipefs clears them and the protective MBR): every sector.
  const std::array<std::uint8_t, 512> zeros{};
  ASSERT_TRUE(test::PatchBytes(disk, 512, zeros));
  ASSERT_TRUE(test::PatchBytes(disk, (total - 1) * 512, zeros));
  ASSERT_TRUE(source.Open(disk, TSourceKind::WholeDiskImage));
  layout = ReadDiskLayout(source, total);
  EXPECT_FALSE(layout.TableRead);
}

// A disk that holds one file system from sector 0 on, with no table.
TEST(DiskLayoutTest, AFileSystemAtSector0IsOnePartition) {
  if (!HaveTools({"mkntfs"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("DiskLayoutSuperfloppy");
  const std::string ntfs = dir / "ntfs.img";
  ASSERT_TRUE(test::MakeNtfsImage(ntfs, 16));
  TSource source;
  ASSERT_TRUE(source.Open(ntfs, TSourceKind::WholeDiskImage));
  const std::int64_t total = source.SizeSectors();
  const TDiskLayout layout = ReadDiskLayout(source, total);
  ASSERT_TRUE(layout.TableRead);
  ASSERT_EQ(layout.Partitions.size(), 1u);
  EXPECT_EQ(layout.Partitions[0].Scheme, "boot sector");
  EXPECT_EQ(Facts(ProbeRegions(source, layout, total, false)),
            (std::vector<RegionFacts>{{0, total, 8, 0, "NTFS"}}));
}

TEST(DiskLayoutTest, FirstProbeOfARegion) {
  TProbeRegion r;
  r.First = 100;
  r.End = 200;
  r.Step = 8;
  r.Origin = 63;
  EXPECT_EQ(r.FirstProbeFrom(100), 103);
  EXPECT_EQ(r.FirstProbeFrom(103), 103);
  EXPECT_EQ(r.FirstProbeFrom(0), 103);
  EXPECT_EQ(r.FirstProbeFrom(196), 199);
  EXPECT_EQ(r.FirstProbeFrom(200), 200);
  r.Origin = 150;  // a FAT32 data area after the partition's first sector
  EXPECT_EQ(r.FirstProbeFrom(100), 102);
}

}  // namespace
}  // namespace kestrav
