#include "format/PageIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "format/Records.h"
#include "volume/PageStreams.h"
#include "format/TestPages.h"
#include "support/Cells.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

using test::TPageWriter;

// Page streams with their index and the columns their pages are decoded with.
struct TOpenStreams : TPageStreams {
  TPageIndex Index;
  std::vector<TColumnDef> ColumnDefs;
};

// BuildPageIndex over one stream of G, with G's record size.
std::int32_t Index(TOpenStreams& G, const TFileStream& Stream, std::int32_t FirstNo, std::int32_t Count,
                   const std::function<void(int)>& Progress, std::string* Message = nullptr) {
  TFilePageSource source(Stream, G.PageRecordSize);
  return BuildPageIndex(G.Index, source, G.PageRecordSize, FirstNo, Count, Progress, Message);
}

class PageIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TempDir(std::string("PageIndex_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KESTRAV_LOG_ROOT", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("KESTRAV_LOG_ROOT"); }

  // A stream of `count` page records of `recordSize` bytes, page n holding
  // page number 100 + n, then `tail` further bytes.
  std::string WriteStream(const std::string& name, int count, int recordSize, int tail = 0,
                          std::int32_t objectId = 7) {
    std::vector<std::vector<std::uint8_t>> records;
    for (int n = 0; n < count; ++n) records.push_back(TPageWriter(objectId, 100 + n).Record(recordSize));
    if (tail > 0) records.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(tail), 0x5A));
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(test::WritePages(path, records));
    return path;
  }

  std::string dir_;
};

TEST_F(PageIndexTest, EntryCopiesHeaderFields) {
  TPageWriter w(0x04030201, 0x0A0B0C0D);
  std::vector<std::uint8_t>& p = w.Bytes();
  p[0] = 1;
  p[1] = 1;
  p[2] = 4;
  p[6] = 0x00;
  p[7] = 0x01;
  PutU16(p, 22, 513);
  PutU16(p, 36, 3);
  TPageIndexEntry e = MakePageIndexEntry(p);
  EXPECT_EQ(e.HeaderVersion, 1);
  EXPECT_EQ(e.PageType, 1);
  EXPECT_EQ(e.TypeFlagBits, 4);
  EXPECT_EQ(e.ObjectId, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(e.PageNo, 0x0A0B0C0D);
  EXPECT_EQ(e.FileNo, 3);
  EXPECT_EQ(e.SlotCount, 513);
  EXPECT_EQ(e.IndexId, (std::array<std::uint8_t, 2>{0, 1}));
  EXPECT_TRUE(SameObjectId(e, 0x04030201));
  EXPECT_FALSE(SameObjectId(e, 0x01020304));
  EXPECT_TRUE(SameIndexId(e, 256));
  EXPECT_FALSE(SameIndexId(e, 1));
  // Fewer than 96 bytes give an empty entry.
  EXPECT_EQ(MakePageIndexEntry(std::span<const std::uint8_t>(p.data(), 95)).PageType, 0);
}

// The index reads only each record's header: from a file, from memory and
// through the whole-page fallback, the header read must give the same
// verdict and the same bytes as reading the whole page, the short last
// record and records past the end included.
TEST_F(PageIndexTest, HeaderReadAgreesWithPageRead) {
  struct TCase {
    int RecordSize, Count, Tail;
  };
  const TCase cases[] = {{8192, 3, 0}, {8192, 2, 100}, {8196, 3, 0}, {8196, 2, 8194}, {8196, 1, 8192}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.RecordSize << " x " << c.Count << " + " << c.Tail);
    const std::string path = WriteStream("h.dat", c.Count, c.RecordSize, c.Tail);
    TFileStream file;
    ASSERT_TRUE(file.OpenRead(path));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    ASSERT_EQ(file.ReadAt(0, bytes), file.Size());
    TFilePageSource fromFile(file, c.RecordSize);
    TMemoryPageSource fromMemory(bytes, c.RecordSize);
    for (std::int64_t n = -1; n <= c.Count + 1; ++n) {
      SCOPED_TRACE(n);
      std::vector<std::uint8_t> page(kPageSize);
      const bool whole = fromFile.ReadPage(n, page);
      EXPECT_EQ(whole, n >= 0 && n < c.Count);
      for (TPageSource* source : {static_cast<TPageSource*>(&fromFile), static_cast<TPageSource*>(&fromMemory)}) {
        std::array<std::uint8_t, kPageHeaderSize> header{}, fallback{};
        EXPECT_EQ(source->ReadHeader(n, header), whole);
        EXPECT_EQ(source->TPageSource::ReadHeader(n, fallback), whole);
        if (whole) {
          EXPECT_TRUE(std::equal(header.begin(), header.end(), page.begin()));
          EXPECT_EQ(header, fallback);
        }
      }
    }
  }
}

TEST_F(PageIndexTest, RecordCountRoundsHalvesToEven) {
  struct Row {
    const char* Name;
    double Records;
    std::int64_t Expected;
  };
  const Row rows[] = {
      {"exact", 10.0, 10}, {"10.4 records", 10.4, 10}, {"10.6 records", 10.6, 11},
      {"10.5 to even", 10.5, 10}, {"11.5 to even", 11.5, 12}, {"empty", 0, 0},
      {"less than half", 0.4, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const auto size = static_cast<std::int64_t>(r.Records * 8196 + 0.5);
    EXPECT_EQ(PageRecordCount(size, 8196), r.Expected);
  }
  EXPECT_EQ(PageRecordCount(8192, 0), 0);
  EXPECT_EQ(PageRecordCount(-1, 8192), 0);
}

// A stream 10.4 records long counts 10 records; one 10.6 long counts 11,
// and the eleventh, short, record leaves its entry unfilled.
TEST_F(PageIndexTest, PartialLastRecord) {
  struct Row {
    const char* Name;
    int Tail;
    std::int64_t Records;
  };
  const Row rows[] = {{"10.4 records", 8196 * 4 / 10, 10}, {"10.6 records", 8196 * 6 / 10, 11}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TOpenStreams G;
    G.PageRecordSize = 8196;
    const std::string path = WriteStream("s.dat", 10, 8196, r.Tail);
    ASSERT_TRUE(G.DataFileStream.OpenRead(path));
    const std::int64_t n = PageRecordCount(G.DataFileStream.Size(), G.PageRecordSize);
    ASSERT_EQ(n, r.Records);
    G.Index.Count = static_cast<std::int32_t>(n);
    std::string message = "x";
    ASSERT_EQ(Index(G, G.DataFileStream, 0, G.Index.Count, {}, &message), 0);
    EXPECT_EQ(message, "");
    ASSERT_EQ(G.Index.Entries.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(G.Index.Entries[i].PageNo, 100 + i);
      EXPECT_EQ(G.Index.Entries[i].PageType, 1);
      EXPECT_TRUE(SameObjectId(G.Index.Entries[i], 7));
    }
    if (n == 11) {
      EXPECT_EQ(G.Index.Entries[10].PageType, 0);
      EXPECT_EQ(G.Index.Entries[10].PageNo, 0);
      // Decoding the short record fails as a short read.
      EXPECT_EQ(DecodeDataPage(G, G.Index, 10, G.ColumnDefs, {}, {}), 1);
    }
  }
}

// A short record that once held an entry no longer matches anything.
TEST_F(PageIndexTest, ShortRecordClearsAnOldEntry) {
  TOpenStreams G;
  G.Index.Entries.assign(3, MakePageIndexEntry(TPageWriter(7, 1).Bytes()));
  ASSERT_TRUE(G.DataFileStream.OpenRead(WriteStream("s.dat", 2, 8192, 100)));
  ASSERT_EQ(Index(G, G.DataFileStream, 0, 3, {}), 0);
  EXPECT_EQ(G.Index.Entries[1].PageNo, 101);
  EXPECT_EQ(G.Index.Entries[2].PageType, 0);
  EXPECT_FALSE(SameObjectId(G.Index.Entries[2], 7));
}

// The first further stream's numbers start right after the last record of
// the data file stream, and DecodeDataPage finds its pages there.
TEST_F(PageIndexTest, FurtherStreamsFollowTheDataFile) {
  TOpenStreams G;
  G.PageRecordSize = 8196;
  ASSERT_TRUE(G.DataFileStream.OpenRead(WriteStream("head.dat", 3, 8196, 0, 7)));
  G.Index.Count = 3;
  ASSERT_EQ(Index(G, G.DataFileStream, 0, 3, {}), 0);

  // The further stream: two pages of object 8, the second with one record.
  std::vector<std::vector<std::uint8_t>> records;
  records.push_back(TPageWriter(8, 500).Record(8196));
  TPageWriter w(8, 501);
  test::TRecordSpec spec;
  spec.Fixed = test::Le32(42);
  spec.ColumnCount = 1;
  spec.VarPart = false;
  w.Add(test::BuildRecord(spec));
  records.push_back(w.Record(8196));
  ASSERT_TRUE(test::WritePages(dir_ + "/frag.dat", records));
  auto stream = std::make_unique<TFileStream>();
  ASSERT_TRUE(stream->OpenRead(dir_ + "/frag.dat"));
  G.PageSourceStreams.push_back(std::move(stream));
  G.StreamFirstPage = {G.Index.Count};
  const auto m = static_cast<std::int32_t>(PageRecordCount(G.PageSourceStreams[0]->Size(), 8196));
  ASSERT_EQ(Index(G, *G.PageSourceStreams[0], G.Index.Count, m, {}), 0);
  G.Index.Count += m;

  ASSERT_EQ(G.Index.Count, 5);
  EXPECT_EQ(G.Index.Entries[2].PageNo, 102);
  EXPECT_EQ(G.Index.Entries[3].PageNo, 500);
  EXPECT_EQ(G.Index.Entries[4].PageNo, 501);
  EXPECT_TRUE(SameObjectId(G.Index.Entries[4], 8));

  TColumnDef id;
  id.Name = "id";
  id.TypeCode = 56;
  id.Length = 4;
  id.Offset = 4;
  id.NullBit = 1;
  G.ColumnDefs = {id};
  std::vector<std::vector<std::string>> rows;
  ASSERT_EQ(DecodeDataPage(G, G.Index, 4, G.ColumnDefs, {}, [&](const TRow& r) { rows.push_back(test::ShownRow(r)); }), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "42");
}

TEST_F(PageIndexTest, GaugeRoundsHalvesToEven) {
  TOpenStreams G;
  ASSERT_TRUE(G.DataFileStream.OpenRead(WriteStream("s.dat", 8, 8192)));
  std::vector<int> gauge;
  ASSERT_EQ(Index(G, G.DataFileStream, 0, 8, [&](int v) { gauge.push_back(v); }), 0);
  EXPECT_EQ(gauge, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  gauge.clear();
  ASSERT_EQ(Index(G, G.DataFileStream, 0, 3, [&](int v) { gauge.push_back(v); }), 0);
  EXPECT_EQ(gauge, (std::vector<int>{33, 67, 100}));
}

// Requests the index cannot take are refused whole, with a message, and
// leave the index as it was.
TEST_F(PageIndexTest, RefusedRequests) {
  struct Row {
    const char* Name;
    std::int32_t FirstNo;
    std::int32_t Count;
    std::int16_t RecordSize;
    const char* MessagePart;
  };
  const Row rows[] = {
      {"passes the capacity", 10000000, 2, 8192, "10000001"},
      {"far past the capacity", 2147483647, 1, 8192, "10000001"},
      {"negative count", 0, -1, 8192, "-1"},
      {"negative first number", -5, 1, 8192, "-5"},
      {"record size below a page", 0, 1, 512, "512"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TOpenStreams G;
    G.PageRecordSize = r.RecordSize;
    ASSERT_TRUE(G.DataFileStream.OpenRead(WriteStream("s.dat", 1, 8192)));
    G.Index.Entries.resize(1);
    std::string message;
    EXPECT_EQ(Index(G, G.DataFileStream, r.FirstNo, r.Count, {}, &message), 1);
    EXPECT_NE(message.find(r.MessagePart), std::string::npos) << message;
    EXPECT_EQ(G.Index.Entries.size(), 1u);
    EXPECT_EQ(Index(G, G.DataFileStream, r.FirstNo, r.Count, {}), 1);
  }
}

// The last number the index holds is 10,000,000; an empty request there is
// accepted without growing the index.
TEST_F(PageIndexTest, EmptyRequestAtTheCapacityAllocatesNothing) {
  TOpenStreams G;
  ASSERT_TRUE(G.DataFileStream.OpenRead(WriteStream("s.dat", 1, 8192)));
  EXPECT_EQ(Index(G, G.DataFileStream, 10000001, 0, {}), 0);
  EXPECT_TRUE(G.Index.Entries.empty());
}

}  // namespace
}  // namespace kestrav
