// The free-cluster map: NTFS allocation bitmap and its data runs, the FAT32
// window, and real volumes built with mkfs.vfat/mtools and mkntfs/ntfscp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "support/DiskImages.h"
#include "volume/FreeClusterMap.h"
#include "volume/VolumeFixture.h"

namespace kestrav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Data runs ----

TEST(DecodeDataRunsTest, Runs) {
  // Each run begins with a header byte: its low half gives the width of the length field, its high
  // half the width of the offset field. Offsets after the first are signed and count from the
  // previous run's cluster. In the third row 21 02 F6 FF is a length of 2 and an offset of -10, so
  // 64 becomes 54. A header with no offset field makes a sparse run, which keeps the previous
  // cluster: after 16 and a sparse run, an offset of 2 gives 18.
  const struct {
    const char* name;
    Bytes bytes;
    bool ok;
    std::vector<TDataRun> runs;
  } rows[] = {
      {"one run of 3 clusters", {0x11, 0x03, 0x10, 0x00}, true, {{16, 3, false}}},
      {"F6 moves back by 10", {0x11, 0x01, 0x20, 0x11, 0x01, 0xF6, 0x00}, true,
       {{32, 1, false}, {22, 1, false}}},
      {"two-byte move back", {0x11, 0x01, 0x40, 0x21, 0x02, 0xF6, 0xFF, 0x00}, true,
       {{64, 1, false}, {54, 2, false}}},
      {"forward move", {0x11, 0x01, 0x40, 0x11, 0x01, 0x7F, 0x00}, true,
       {{64, 1, false}, {191, 1, false}}},
      {"two-byte length and offset", {0x22, 0x00, 0x01, 0x34, 0x12, 0x00}, true,
       {{0x1234, 256, false}}},
      {"first offset is unsigned", {0x11, 0x01, 0xFF, 0x00}, true, {{255, 1, false}}},
      {"sparse run", {0x11, 0x01, 0x10, 0x01, 0x05, 0x11, 0x01, 0x02, 0x00}, true,
       {{16, 1, false}, {16, 5, true}, {18, 1, false}}},
      {"empty list", {0x00}, true, {}},
      {"no terminator", {0x11, 0x01, 0x10}, false, {}},
      {"nothing at all", {}, false, {}},
      {"run past the end", {0x11, 0x01}, false, {}},
      {"offset field of 9 bytes", {0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, false, {}},
      {"length field of 15 bytes", {0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, false, {}},
      {"move before cluster 0", {0x11, 0x01, 0x05, 0x11, 0x01, 0xF0, 0x00}, false, {}},
      {"length beyond 63 bits", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, false, {}},
  };
  for (const auto& r : rows) {
    std::vector<TDataRun> runs;
    ASSERT_EQ(DecodeDataRuns(r.bytes, runs), r.ok) << r.name;
    // Rejected lists end here: what the decoder leaves in runs after a failure is not part of what
    // the test fixes.
    if (!r.ok) continue;
    ASSERT_EQ(runs.size(), r.runs.size()) << r.name;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Cluster, r.runs[i].Cluster) << r.name << " run " << i;
      EXPECT_EQ(runs[i].Count, r.runs[i].Count) << r.name << " run " << i;
      EXPECT_EQ(runs[i].Sparse, r.runs[i].Sparse) << r.name << " run " << i;
    }
  }
}

// A 1024-byte file record: a 0x10 attribute of `firstLength` bytes at 56,
// then the data attribute with `runs` at its offset 64, then the end mark.
// With `fixups`, it carries "FILE" and an update sequence whose number
// replaces the last two bytes of each sector.
Bytes MakeRecord(const Bytes& runs, int firstLength = 96, bool fixups = false,
                 bool resident = false) {
  Bytes rec(1024, 0);
  std::span<std::uint8_t> s(rec);
  PutU16(s, 20, 56);
  PutU32(s, 56, 0x10);
  PutU32(s, 60, static_cast<std::uint32_t>(firstLength));
  // With the default firstLength of 96 the data attribute starts at 56 + 96 = 152 and its runs at
  // 216. Tests that damage or search a record compute the same offsets themselves, so a change of
  // layout here must be carried over to them.
  const int a = 56 + firstLength;
  PutU32(s, a, 0x80);
  // The attribute's length is rounded up to a multiple of 8: for 4 run bytes, 64 + 4 + 7 = 75
  // becomes 72. The end mark below is placed by the same rounding, at 152 + 72 = 224, so a reader
  // that steps by this length lands on it.
  PutU32(s, a + 4, static_cast<std::uint32_t>(64 + runs.size() + 7) & ~7u);
  // Byte 8 of an attribute is its non-resident flag; only a non-resident attribute has a run list.
  rec[static_cast<std::size_t>(a + 8)] = resident ? 0 : 1;
  PutU16(s, a + 32, 64);
  std::copy(runs.begin(), runs.end(), rec.begin() + a + 64);
  const int end = a + 64 + static_cast<int>((runs.size() + 7) & ~std::size_t{7});
  // A run list that fills the record leaves no room for the mark, which is then left out rather
  // than written past the buffer.
  if (end + 4 <= 1024) PutU32(s, end, 0xFFFFFFFF);
  // This must come last: it saves the bytes at the sector ends, which may be part of the runs
  // copied above.
  if (fixups) {
    std::memcpy(rec.data(), "FILE", 4);
    PutU16(s, 4, 48);  // update sequence array at 48: number, then 2 saved words
    PutU16(s, 6, 3);
    PutU16(s, 48, 0x0007);
    // For i = 1 the bytes at 510 and 511 go to 50 and 51, for i = 2 those at 1022 and 1023 go to
    // 52 and 53. Each pair is saved before the sequence number replaces it, or the original bytes
    // would be lost. The array ends at 53, before the first attribute at 56.
    for (int i = 1; i <= 2; ++i) {
      rec[48 + 2 * i] = rec[i * 512 - 2];
      rec[49 + 2 * i] = rec[i * 512 - 1];
      PutU16(s, i * 512 - 2, 0x0007);
    }
  }
  return rec;
}

TEST(BitmapRecordTest, FindsTheDataAttributesRuns) {
  std::vector<TDataRun> runs;
  ASSERT_TRUE(BitmapRunsFromRecord(MakeRecord({0x11, 0x03, 0x10, 0x00}), runs));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Cluster, 16);
  EXPECT_EQ(runs[0].Count, 3);
  // The result is an offset from the record's start, not from the attribute: the 0x10 attribute is
  // stepped over and the run list found at 216.
  EXPECT_EQ(FindDataRunList(MakeRecord({0x11, 0x03, 0x10, 0x00})), 56 + 96 + 64);
}

TEST(BitmapRecordTest, UpdateSequenceFixupsRestoreRunsAcrossASectorEnd) {
  // Runs at 506..: the second run's header and length sit at 510..511,
  // where the record on disk carries the update sequence number.
  Bytes rec = MakeRecord({0x21, 0x01, 0x00, 0x01, 0x11, 0x01, 0x02, 0x00}, 386, true);
  // 56 + 386 + 64 = 506. The first run takes the 4 bytes 506 to 509, which puts the second run's
  // header and length on the sector's last two bytes.
  ASSERT_EQ(FindDataRunList(rec), 506);
  // The low byte of the sequence number 0x0007 stands where the header 0x11 was, so decoding
  // without the fixups would go wrong here.
  ASSERT_EQ(rec[510], 0x07);
  // ApplyRecordFixups changes its argument in place, so the second half of the test needs a copy
  // taken first.
  Bytes asRead = rec;
  EXPECT_TRUE(ApplyRecordFixups(rec));
  std::vector<TDataRun> runs;
  ASSERT_TRUE(BitmapRunsFromRecord(rec, runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Cluster, 256);
  EXPECT_EQ(runs[1].Cluster, 258);
  // Inconsistent sequence numbers leave the record as read.
  asRead[1022] = 0x08;
  // Only the second sector's number is changed; the first still matches. The comparison below
  // therefore also shows that the matching sector is not restored on its own: it is both sectors
  // or neither.
  Bytes before = asRead;
  EXPECT_FALSE(ApplyRecordFixups(asRead));
  EXPECT_EQ(asRead, before);
}

// Damage applied to a record; every row must fail cleanly.
struct Damage {
  const char* name;
  // Both offsets count from the record's start. They are passed in because the same damage is
  // applied to MakeRecord's records and to a record written by mkntfs, whose attributes lie
  // elsewhere.
  void (*apply)(Bytes&, std::int64_t dataAttribute, std::int64_t runs);
  // What the reader says is wrong in MakeRecord's record.
  const char* fact;
};

// The expected texts show that the reader takes offsets and lengths as signed 16-bit values:
// 0xFFF0 is reported as -16 and 0xFF00 as -256. The length rows write just the low two bytes of
// the field. An attribute at 1020 is inside the record by its first byte but has only 4 bytes
// left.
const Damage kDamages[] = {
    {"first attribute beyond the record", [](Bytes& r, auto, auto) { PutU16(r, 20, 0x7FFF); },
     "an attribute at 32767 outside the record"},
    {"first attribute offset negative", [](Bytes& r, auto, auto) { PutU16(r, 20, 0xFFF0); },
     "an attribute at -16 outside the record"},
    {"first attribute at the last bytes", [](Bytes& r, auto, auto) { PutU16(r, 20, 1020); },
     "an attribute at 1020 outside the record"},
    {"attribute length 0", [](Bytes& r, auto, auto) { PutU16(r, ByteReader(r).U16(20) + 4, 0); },
     "attribute length 0 at 56"},
    {"attribute length negative",
     [](Bytes& r, auto, auto) { PutU16(r, ByteReader(r).U16(20) + 4, 0xFF00); }, "attribute length -256 at 56"},
    {"no data attribute", [](Bytes& r, auto a, auto) { PutU32(r, a, 0x81); }, "no data attribute"},
    {"resident data attribute", [](Bytes& r, auto a, auto) { r[static_cast<std::size_t>(a + 8)] = 0; },
     "a resident data attribute"},
    {"runs offset beyond the record", [](Bytes& r, auto a, auto) { PutU16(r, a + 32, 0x7FF0); },
     "a run list offset outside the record"},
    {"runs offset negative", [](Bytes& r, auto a, auto) { PutU16(r, a + 32, 0x8000); },
     "a run list offset outside the record"},
    {"run header with 15 length bytes", [](Bytes& r, auto, auto p) { r[static_cast<std::size_t>(p)] = 0x9F; },
     "a field wider than 8 bytes (run 0)"},
    {"runs without an end",
     [](Bytes& r, auto, auto p) {
       // Fills the rest of the record with 3-byte runs and no zero header, writing over the end
       // mark too. From 216 there are 808 bytes, which hold 269 whole runs, numbered 0 to 268.
       for (auto i = p; i + 3 <= 1024; i += 3) {
         r[static_cast<std::size_t>(i)] = 0x11;
         r[static_cast<std::size_t>(i + 1)] = 0x01;
         r[static_cast<std::size_t>(i + 2)] = 0x01;
       }
       // The one or two bytes left over become headers as well, so that no zero byte ends the
       // list. For MakeRecord's record 808 % 3 is 1: byte 1023 gets a header with nothing after
       // it, and that is run 269.
       for (auto i = 1024 - (1024 - p) % 3; i < 1024; ++i) r[static_cast<std::size_t>(i)] = 0x11;
     },
     "a run past the end (run 269)"},
    {"run before cluster 0",
     [](Bytes& r, auto, auto p) {
       // The first run is at cluster 2 and the second moves by 0xF0 = -16, to -14.
       const std::uint8_t runs[] = {0x11, 0x01, 0x02, 0x11, 0x01, 0xF0, 0x00};
       std::copy(std::begin(runs), std::end(runs), r.begin() + p);
     },
     "a negative cluster (run 1)"},
};

TEST(BitmapRecordTest, DamagedRecordsFail) {
  for (const Damage& d : kDamages) {
    Bytes rec = MakeRecord({0x11, 0x03, 0x10, 0x00});
    d.apply(rec, 56 + 96, 56 + 96 + 64);
    std::vector<TDataRun> runs;
    // The record is decoded twice, because the fact argument is optional and failure must be
    // reported with and without it.
    EXPECT_FALSE(BitmapRunsFromRecord(rec, runs)) << d.name;
    std::string fact;
    EXPECT_FALSE(BitmapRunsFromRecord(rec, runs, &fact)) << d.name;
    EXPECT_EQ(fact, d.fact) << d.name;
  }
}

// ---- The map on a synthetic NTFS volume ----

// 2 MiB NTFS-like image: 8 sectors per cluster, MFT at cluster 4, the
// bitmap's record (record 6) at sector 44; every other sector tagged.
class SyntheticNtfsTest : public VolumeFixture {
 protected:
  // Dir must stay declared before Image, whose initializer uses it.
  ScratchDir Dir{"SyntheticNtfs"};
  std::string Image = Dir / "ntfs.img";
  Bytes Content;

  // The 2 MiB make 4096 sectors, or 512 clusters numbered 0 to 511. The boot sector is cleared
  // first so that no tag text is read as one of its fields. The MFT at cluster 4 starts at sector
  // 32; records take 2 sectors, so record 6 is at 32 + 12 = 44. No other MFT record is written.
  void Build(const Bytes& record) {
    Content = TaggedBytes("CLUS", 2 << 20);
    std::fill(Content.begin(), Content.begin() + 512, 0);
    std::memcpy(Content.data() + 3, "NTFS    ", 8);
    Content[13] = 8;
    PutU64(Content, 48, 4);
    std::copy(record.begin(), record.end(), Content.begin() + 44 * 512);
    ASSERT_TRUE(WriteBytes(Image, Content));
  }
  // A view into Content, not a copy: it is good only until the next Build replaces the buffer, and
  // matches the image only while Content has been written out.
  std::span<const std::uint8_t> Cluster(std::int64_t c) const {
    return std::span(Content).subspan(static_cast<std::size_t>(c) * 4096, 4096);
  }
  // Opens the image and prepares it with free clusters only.
  bool PrepareFreeOnly(ScratchDir& store) {
    // EXPECT is used because the ASSERT macros cannot return from a function that has a result. A
    // failure here is recorded and the preparation still runs.
    EXPECT_TRUE(OpenPartitionImage(Image));
    EXPECT_EQ(Volume->FileSystemName, "NTFS");
    Prepared = Prepare(store.Path() + "/");
    return Prepared.Ok;
  }
  TPreparedSource Prepared;
};

TEST_F(SyntheticNtfsTest, BitmapFileHoldsTheRunsClustersInRunOrder) {
  // In clusters, -1 stands for a cluster that must read as zeros. In the last row the run of
  // length 0 gives no cluster but still moves the position to 16, so the next offset of 2 leads to
  // 18.
  const struct { const char* name; Bytes runs; std::vector<std::int64_t> clusters; } rows[] = {
      {"one run of 3 clusters", {0x11, 0x03, 0x10, 0x00}, {16, 17, 18}},
      {"second run back by 10", {0x11, 0x01, 0x20, 0x11, 0x01, 0xF6, 0x00}, {32, 22}},
      {"sparse run reads as zeros", {0x11, 0x01, 0x10, 0x01, 0x02, 0x00}, {16, -1, -1}},
      {"run of length 0", {0x11, 0x00, 0x10, 0x11, 0x01, 0x02, 0x00}, {18}},
  };
  for (const auto& r : rows) {
    Build(MakeRecord(r.runs));
    // A new volume for each row keeps the messages and map of the row before out of this one's
    // checks.
    NewVolume();
    ScratchDir store("SyntheticNtfsStore");
    ASSERT_TRUE(PrepareFreeOnly(store)) << r.name;
    EXPECT_TRUE(Messages().empty()) << r.name;
    const Bytes file = ReadBytes(store / "bitmap");
    ASSERT_EQ(file.size(), r.clusters.size() * 4096) << r.name;
    for (std::size_t i = 0; i < r.clusters.size(); ++i) {
      const auto got = std::span(file).subspan(i * 4096, 4096);
      if (r.clusters[i] < 0) {
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](auto b) { return b == 0; })) << r.name;
      } else {
        EXPECT_TRUE(std::ranges::equal(got, Cluster(r.clusters[i]))) << r.name << " cluster " << i;
      }
    }
    EXPECT_EQ(Volume->Map.Ntfs.Bytes, file);
    // The map keeps the bitmap file open; it is closed here while the row's store folder still
    // exists.
    Volume->Map.Ntfs.Stream.Close();
  }
}

TEST_F(SyntheticNtfsTest, SectorToClusterToBit) {
  Build(MakeRecord({0x11, 0x01, 0x10, 0x00}));
  // Bitmap byte 1 = 0x10: cluster 12 in use (bit 4), clusters 11 and 13 free.
  Bytes bitmap(4096, 0);
  // Byte 1 covers clusters 8 to 15, so bit 4 is cluster 12, which is sectors 96 to 103 at 8
  // sectors per cluster.
  bitmap[1] = 0x10;
  bitmap[4094] = 0xFF;  // clusters 32752..32759
  bitmap[4095] = 0xFF;  // the last byte: a 2-byte read there comes up short
  // The record's single run is cluster 16, so these 4096 bytes are the whole bitmap and cover
  // 32768 clusters. Build has already written the image, hence the second write below.
  std::copy(bitmap.begin(), bitmap.end(), Content.begin() + 16 * 4096);
  ASSERT_TRUE(WriteBytes(Image, Content));
  ScratchDir store("SectorToClusterStore");
  ASSERT_TRUE(PrepareFreeOnly(store));
  // The rows go past the image's 512 clusters, since the answer comes from the bitmap alone.
  // Clusters 32760 to 32767 have their bits set in the last byte, yet are expected to count as
  // free, as are sectors beyond the bitmap and negative ones.
  const struct { std::int64_t sector; bool inUse; } rows[] = {
      {95, false}, {96, true}, {100, true}, {103, true}, {104, false},
      {32752 * 8, true}, {32760 * 8 - 1, true}, {32760 * 8, false}, {32767 * 8 + 7, false},
      {32768 * 8, false}, {-1, false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsSectorInUse(r.sector), r.inUse) << r.sector;
  // The bitmap stays loaded, and sector 100 was in use a moment ago: the file system's name alone
  // turns the answer to free.
  Volume->SetFileSystem("EXFAT");
  EXPECT_FALSE(IsSectorInUse(100));
  Volume->SetFileSystem("");
  EXPECT_FALSE(IsSectorInUse(100));
}

TEST_F(SyntheticNtfsTest, DamagedRecordGivesTheBitmapFailureWithoutACrash) {
  for (const Damage& d : kDamages) {
    Bytes rec = MakeRecord({0x11, 0x03, 0x10, 0x00});
    d.apply(rec, 56 + 96, 56 + 96 + 64);
    Build(rec);
    NewVolume();
    ScratchDir store("DamagedRecordStore");
    EXPECT_FALSE(PrepareFreeOnly(store)) << d.name;
    // Every kind of damage gives the same single message; what exactly was wrong is found only in
    // Prepared.Error.
    EXPECT_EQ(Messages(), std::vector<std::string>{"取$bitmap文件失败"}) << d.name;
    ASSERT_TRUE(Prepared.Error) << d.name;
    EXPECT_EQ(Prepared.Error->Text(), std::string(d.fact) + " in the MFT record 6 ($Bitmap)") << d.name;
  }
}

TEST_F(SyntheticNtfsTest, UnreadableRecordOrBitmapClusters) {
  // The bitmap's clusters lie past the image's end.
  Build(MakeRecord({0x21, 0x02, 0x00, 0x02, 0x00}));
  ScratchDir store("UnreadableStore");
  EXPECT_FALSE(PrepareFreeOnly(store));
  // The run starts at cluster 0x200 = 512, one past the last in the image. Its first sector, 512 *
  // 8 = 4096, ends the reported line.
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"512bitmaperror3sec4096"});
  EXPECT_EQ(Messages(), (std::vector<std::string>{"error,向bitmap文件写内容失败", "取$bitmap文件失败"}));

  // The MFT lies past the image's end.
  PutU64(Content, 48, 100000);
  ASSERT_TRUE(WriteBytes(Image, Content));
  NewVolume();
  EXPECT_FALSE(PrepareFreeOnly(store));
  // The sector at the end of the line is that of record 6: 100000 * 8 + 12 = 800012.
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"读bitmap错误3sec800012"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"取$bitmap文件失败"});

  // A cluster number whose sector does not fit 64 bits.
  PutU64(Content, 48, 0x4000000000000000ull);
  ASSERT_TRUE(WriteBytes(Image, Content));
  NewVolume();
  EXPECT_FALSE(PrepareFreeOnly(store));
  // Eight times this cluster number is 2 to the power 65. The sector is reported as -1 instead of
  // a wrapped value that could point into the image.
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"读bitmap错误2sec-1"});
}

TEST_F(SyntheticNtfsTest, BitmapFileThatCannotBeCreated) {
  Build(MakeRecord({0x11, 0x01, 0x10, 0x00}));
  ASSERT_TRUE(OpenPartitionImage(Image));
  EXPECT_FALSE(Prepare(Dir / "no-such-folder/").Ok);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"error,无法创建bitmap文件", "取$bitmap文件失败"}));
}

TEST_F(SyntheticNtfsTest, BitmapFileIsNeverWrittenOverTheSource) {
  Build(MakeRecord({0x11, 0x01, 0x10, 0x00}));
  // The source takes the very name the preparation gives its output, and Prepare is pointed at the
  // same folder, so both paths name one file. The digest shows that it is refused before anything
  // is written or cut off.
  const std::string source = Dir / "bitmap";
  std::filesystem::rename(Image, source);
  Image = source;
  const std::string before = FileDigest(source);
  ASSERT_TRUE(OpenPartitionImage(source));
  const auto p = Prepare(Dir.Path() + "/");
  EXPECT_FALSE(p.Ok);
  ASSERT_TRUE(p.Error);
  EXPECT_EQ(p.Error->Text(), "the source itself in the bitmap file");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"error,无法创建bitmap文件", "取$bitmap文件失败"}));
  EXPECT_EQ(FileDigest(source), before);
}

// ---- The FAT32 window ----

// FAT at sector 32, data area at sector 32768, 8 sectors per cluster; the
// image holds the reserved sectors and `fatSectors` of the FAT.
class Fat32WindowTest : public VolumeFixture {
 protected:
  ScratchDir Dir{"Fat32Window"};
  Bytes Fat;

  void Build(std::int64_t fatSectors) {
    Fat.assign(static_cast<std::size_t>(fatSectors) * 512, 0);
  }
  // An entry is 4 bytes, so Build must have made the FAT large enough: 40 sectors hold clusters 0
  // to 5119.
  void SetEntry(std::int64_t cluster, std::uint32_t value) { PutU32(Fat, 4 * cluster, value); }
  void Open() {
    Bytes image(32 * 512, 0);
    image.insert(image.end(), Fat.begin(), Fat.end());
    ASSERT_TRUE(WriteBytes(Dir / "fat.img", image));
    ASSERT_TRUE(Volume->Source.Open(Dir / "fat.img", TSourceKind::PartitionImage));
    // As the source's preparation leaves them.
    Volume->SetFileSystem("FAT32");
    Volume->Map.SectorsPerCluster = 8;
    // The image ends with the FAT, well before the data area at sector 32768. That is enough, as
    // the map answers from FAT entries and does not need the data sectors. The window is 20
    // sectors, 10240 bytes or 2560 entries.
    ASSERT_EQ(Volume->Map.Fat.Load(Volume->Source, 32, 32768), 0);
    EXPECT_EQ(Volume->Map.Fat.WindowSector, 32);
    EXPECT_EQ(Volume->Map.Fat.WindowStart, 0);
    EXPECT_EQ(Volume->Map.Fat.WindowEnd, 10240);
  }
  // The data area begins with cluster 2, so cluster 2 is at 32768 and cluster 5 at 32792.
  static std::int64_t SectorOf(std::int64_t cluster) { return 32768 + (cluster - 2) * 8; }
};

TEST_F(Fat32WindowTest, ClusterArithmeticAndEntries) {
  Build(40);
  SetEntry(2, 0x0FFFFFFF);  // end of chain
  SetEntry(4, 0x00000100);  // only its second byte set
  SetEntry(5, 0x10000000);  // only reserved bits set
  SetEntry(6, 0x0FFFFFF7);  // bad cluster
  Open();
  // An entry counts as in use when any of its 32 bits is set. Cluster 4 would be missed by a test
  // of the low byte, and cluster 5 by one that masks the reserved top bits. Clusters 3 and 7, at
  // 32776 and 32808, have zero entries.
  const struct { std::int64_t sector; bool inUse; } rows[] = {
      {32768, true}, {32775, true}, {32776, false}, {32784, true},
      {32792, true}, {32800, true}, {32808, false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsSectorInUse(r.sector), r.inUse) << r.sector;
  EXPECT_EQ(Volume->Map.Fat.WindowSector, 32);
}

TEST_F(Fat32WindowTest, TheWindowMovesTwentySectorsAtFatByte10240) {
  Build(80);
  // Entry 2559 is at FAT byte 10236, the last of the first window; 2560 at 10240 opens the second
  // and 5120 at 20480 the third.
  SetEntry(2559, 0x0FFFFFFF);
  SetEntry(2560, 0x0FFFFFFF);
  SetEntry(5120, 0x0FFFFFFF);
  Open();
  EXPECT_TRUE(IsSectorInUse(SectorOf(2559)));
  EXPECT_EQ(Volume->Map.Fat.WindowSector, 32);
  EXPECT_TRUE(IsSectorInUse(SectorOf(2560)));
  EXPECT_EQ(Volume->Map.Fat.WindowSector, 52);
  EXPECT_EQ(Volume->Map.Fat.WindowStart, 10240);
  EXPECT_EQ(Volume->Map.Fat.WindowEnd, 20480);
  EXPECT_FALSE(IsSectorInUse(SectorOf(2561)));
  EXPECT_TRUE(IsSectorInUse(SectorOf(5120)));
  EXPECT_EQ(Volume->Map.Fat.WindowSector, 72);
  EXPECT_TRUE(Reporter.Lines.empty());
}

TEST_F(Fat32WindowTest, AWindowThatCannotBeReadCountsAsFree) {
  Build(30);  // the FAT's sectors 20..39 are only partly in the image
  SetEntry(2560, 0x0FFFFFFF);
  SetEntry(2561, 0x0FFFFFFF);
  Open();
  EXPECT_FALSE(IsSectorInUse(SectorOf(2560)));
  EXPECT_FALSE(IsSectorInUse(SectorOf(2561)));
  // Two questions fall in the unreadable window but only one line is reported. Its sector is 32 +
  // 20 = 52, where the window would have started.
  EXPECT_EQ(Reporter.Lines, std::vector<std::string>{"读fat表错误3sec52"});
}

// ---- Real volumes ----

class RealVolumeTest : public VolumeFixture {};

TEST_F(RealVolumeTest, RealFat32FragmentedFileInUseDeletedFileFree) {
  if (!HaveTools({"mkfs.vfat", "mcopy", "mdel", "mshowfat"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("RealFat32Map");
  const std::string image = dir / "fat.img";
  ASSERT_TRUE(MakeFat32Image(image, 300, 8));
  ASSERT_TRUE(WriteBytes(dir / "keep.bin", TaggedBytes("KEEP", 200 << 10)));
  ASSERT_TRUE(WriteBytes(dir / "gone.bin", TaggedBytes("GONE", 100 << 10)));
  ASSERT_TRUE(FatCopyInFragmented(image, dir / "keep.bin", "KEEP.BIN", 3));
  ASSERT_TRUE(FatCopyIn(image, dir / "gone.bin", "GONE.BIN"));
  // Both cluster lists are taken before the deletion, which frees the chain that GONE.BIN's list
  // is read from.
  const auto keep = FatFileClusters(image, "KEEP.BIN");
  const auto gone = FatFileClusters(image, "GONE.BIN");
  ASSERT_GE(keep.size(), 3u) << "the file should land in at least three fragments";
  ASSERT_FALSE(gone.empty());
  ASSERT_TRUE(FatDelete(image, "GONE.BIN"));

  std::set<std::int64_t> used{2};  // the root folder

  // The K files also occupy clusters and stay on the volume, so they must be counted; the sector
  // loop below allows no cluster in use that is missing from this set.
  for (const char* name : {"KEEP.BIN", "K0002.BIN", "K0004.BIN", "K0006.BIN"})
    for (auto [first, last] : FatFileClusters(image, name))
      for (auto c = first; c <= last; ++c) used.insert(c);
  std::set<std::int64_t> freed;
  for (auto [first, last] : gone)
    for (auto c = first; c <= last; ++c) freed.insert(c);

  const std::string before = FileDigest(image);
  ASSERT_TRUE(OpenPartitionImage(image));
  ASSERT_EQ(Volume->FileSystemName, "FAT32");
  const auto p = Prepare();
  ASSERT_TRUE(p.Ok);
  ASSERT_EQ(p.ScanStep, 8);
  ASSERT_EQ(p.StartSector, Fat32ClusterSector(image, 2));
  std::int64_t inUse = 0;
  // Asks about every sector, not one per cluster, so a wrong answer inside a cluster shows too.
  // Eight sectors from StartSector on belong to cluster 2, the next eight to cluster 3.
  for (std::int64_t s = p.StartSector; s < p.Total; ++s) {
    const std::int64_t c = (s - p.StartSector) / 8 + 2;
    const bool answer = IsSectorInUse(s);
    ASSERT_EQ(answer, used.count(c) == 1) << "sector " << s << " cluster " << c;
    if (freed.count(c)) {
      ASSERT_FALSE(answer);
    }
    inUse += answer;
  }
  // Equal totals show that every expected cluster lay within the scanned range and none was passed
  // over.
  EXPECT_EQ(inUse, static_cast<std::int64_t>(used.size()) * 8);
  EXPECT_TRUE(Reporter.Lines.empty());
  // The file's clusters hold its bytes where the map says they are.
  std::array<std::uint8_t, 512> sector{};
  // The second fragment is read, since its place depends on the chain and not just on the file's
  // start.
  ASSERT_EQ(Volume->ReadSectors(sector, Fat32ClusterSector(image, keep[1].first), 1), 0);
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 8), "KEEP____");
  EXPECT_EQ(FileDigest(image), before);
}

TEST_F(RealVolumeTest, RealNtfsFormattedAgainOldFileFreeNewFileInUse) {
  if (!HaveTools({"mkntfs", "ntfscp"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("RealNtfsMap");
  const std::string image = dir / "ntfs.img";
  ASSERT_TRUE(MakeNtfsImage(image, 16));
  ASSERT_TRUE(WriteBytes(dir / "old.bin", TaggedBytes("OLD", 3 << 20)));
  ASSERT_TRUE(WriteBytes(dir / "new.bin", TaggedBytes("NEW", 512 << 10)));
  ASSERT_TRUE(NtfsCopyIn(image, dir / "old.bin", "old.bin"));
  ASSERT_TRUE(FormatNtfsAgain(image));
  ASSERT_TRUE(NtfsCopyIn(image, dir / "new.bin", "new.bin"));

  const std::string before = FileDigest(image);
  const Bytes content = ReadBytes(image);
  ASSERT_TRUE(OpenPartitionImage(image));
  ASSERT_EQ(Volume->FileSystemName, "NTFS");
  ScratchDir store("RealNtfsStore");
  const auto p = Prepare(store.Path() + "/");
  ASSERT_TRUE(p.Ok);
  ASSERT_EQ(p.ScanStep, 8);
  std::int64_t oldFree = 0, newUsed = 0, inUse = 0;
  for (std::int64_t s = 0; s < p.Total; ++s) {
    // The source data repeats its tag in each sector, padded to 8 characters with underscores, so
    // the first 8 bytes tell whose data a sector holds.
    const std::string tag(content.begin() + s * 512, content.begin() + s * 512 + 8);
    const bool answer = IsSectorInUse(s);
    inUse += answer;
    if (tag == "OLD_____") {
      ASSERT_FALSE(answer) << "sector " << s;
      ++oldFree;
    } else if (tag == "NEW_____") {
      ASSERT_TRUE(answer) << "sector " << s;
      ++newUsed;
    }
  }
  // 512 KiB are exactly 1024 sectors. Of the old file's 6144 only a lower bound is asked, because
  // the new format and the new file may have overwritten some.
  EXPECT_EQ(newUsed, 1024);
  EXPECT_GT(oldFree, 1024);
  EXPECT_TRUE(IsSectorInUse(0));  // the boot sector's cluster
  EXPECT_TRUE(IsSectorInUse(Volume->Map.Ntfs.MftCluster * 8));
  // Guards against a map that calls nearly everything in use, which the checks on the new file
  // alone would let through.
  EXPECT_LT(inUse, p.Total / 2);
  EXPECT_EQ(FileDigest(image), before);
}

TEST_F(RealVolumeTest, RealNtfsDamagedBitmapRecord) {
  if (!HaveTools({"mkntfs"})) GTEST_SKIP() << "tools missing";
  ScratchDir dir("RealNtfsDamaged");
  const std::string image = dir / "ntfs.img";
  ASSERT_TRUE(MakeNtfsImage(image, 16));
  const Bytes clean = ReadBytes(image);
  // MFT cluster times sectors per cluster times 512 gives the MFT's first byte; record 6 follows
  // six records of 1024 bytes.
  const std::int64_t at = ByteReader(clean).I64(48) * clean[13] * 512 + 6 * 1024;
  Bytes record(clean.begin() + at, clean.begin() + at + 1024);
  // The runs have to be located and damaged in the restored record, as a sector end could
  // otherwise hide part of them.
  ASSERT_TRUE(ApplyRecordFixups(record));
  const std::int64_t runs = FindDataRunList(record);
  ASSERT_GT(runs, 0);
  std::vector<TDataRun> decoded;
  ASSERT_TRUE(BitmapRunsFromRecord(record, decoded));
  ASSERT_EQ(decoded.size(), 1u);

  // Find the data attribute by walking as the reader does.
  std::int64_t a = ByteReader(record).U16(20);
  while (ByteReader(record).U32(a) != 0x80) a += ByteReader(record).U32(a + 4);
  for (const Damage& d : kDamages) {
    Bytes damaged = record;
    d.apply(damaged, a, runs);
    // The clean image is written back each time so that damages do not add up.
    ASSERT_TRUE(WriteBytes(image, clean));
    // The record goes back with its sector ends restored, not with the sequence number in them; a
    // record whose numbers do not match is used as it was read.
    ASSERT_TRUE(PatchBytes(image, at, damaged));
    NewVolume();
    ASSERT_TRUE(OpenPartitionImage(image)) << d.name;
    ScratchDir store("RealNtfsDamagedStore");
    EXPECT_FALSE(Prepare(store.Path() + "/").Ok) << d.name;
    EXPECT_EQ(Messages(), std::vector<std::string>{"取$bitmap文件失败"}) << d.name;
  }
}

}  // namespace
}  // namespace kestrav::test
