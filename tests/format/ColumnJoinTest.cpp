// The column join of the "SQL2005" and "SQL2008" catalogs on hand-made
// catalog rows.
#include <gtest/gtest.h>

#include "format/Catalog.h"
#include "support/Versions.h"

namespace kestrav {
namespace {

constexpr std::int32_t kTable = 277576027;
constexpr std::int64_t kRowset = 72057594039107584;

// A column of the table: id, name, type code, length.
struct Col {
  std::int32_t Id;
  const char* Name;
  std::int32_t Type;
  std::int32_t Length;
};

void AddColumns(TCatalog& G, const std::vector<Col>& cols) {
  for (const Col& c : cols) {
    TColParRow p;
    p.ObjectId = kTable;
    p.ColumnId = c.Id;
    p.Name = c.Name;
    p.TypeCode = c.Type;
    p.UserType = c.Type;
    p.Length = c.Length;
    p.Status = 3;
    G.ColParRows.push_back(p);
  }
  G.ColParCount = static_cast<std::int32_t>(G.ColParRows.size());
}

void AddRowset(TCatalog& G, std::int32_t indexId) {
  if (G.Version == TSqlVersion::Sql2005) {
    TRowsetRow r;
    r.RowsetId = kRowset;
    r.IdMajor = kTable;
    r.IdMinor = indexId;
    G.RowsetRows.push_back(r);
    G.RowsetCount = 1;
  } else {
    TRowsetRow2008 r;
    r.RowsetId = kRowset;
    r.IdMajor = kTable;
    r.IdMinor = indexId;
    G.RowsetRows2008.push_back(r);
    G.RowsetCount2008 = 1;
  }
}

// A syshobtcolumns row: number, key ordinal, type, length, offset, null bit.
void AddHobtColumn(TCatalog& G, std::int32_t number, std::int32_t ordKey, std::int32_t type, std::int32_t length,
                   std::int32_t offset, std::int32_t nullBit) {
  THobtColumnRow h;
  h.HobtId = kRowset;
  h.HobtColumnId = number;
  h.OrdKey = ordKey;
  h.TypeCode = type;
  h.Length = length;
  h.OffsetLeaf = offset;
  h.NullBitLeaf = nullBit;
  G.HobtColumnRows.push_back(h);
  G.HobtColumnCount = static_cast<std::int32_t>(G.HobtColumnRows.size());
}

// Offset and null bit of each column, in catalog order.
std::vector<std::pair<std::int32_t, std::int32_t>> Places(const TCatalog& G) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::int32_t j = 0; j < G.AllColumnCount; ++j) out.emplace_back(G.AllColumns[j].Offset, G.AllColumns[j].NullBit);
  return out;
}

// pubs sales: clustered key (stor_id, ord_num, title_id).
const std::vector<Col> kSales = {{1, "stor_id", 175, 4}, {2, "ord_num", 167, 20}, {3, "ord_date", 61, 8},
                                 {4, "qty", 52, 2},      {5, "payterms", 167, 12}, {6, "title_id", 167, 6}};

void AddSalesRowsetColumns(TCatalog& G) {
  AddHobtColumn(G, 1, 1, 175, 4, 4, 1);
  AddHobtColumn(G, 2, 2, 167, 20, -1, 2);
  AddHobtColumn(G, 3, 3, 167, 6, -2, 3);
  AddHobtColumn(G, 4, 0, 61, 8, 8, 4);
  AddHobtColumn(G, 5, 0, 52, 2, 16, 5);
  AddHobtColumn(G, 6, 0, 167, 12, -3, 6);
}

const std::vector<TIndexKeyColumn> kSalesKeys = {
    {kTable, 1, 1, 1}, {kTable, 1, 2, 2}, {kTable, 1, 3, 6}, {kTable, 2, 1, 6}};

TEST(ColumnJoin2005, ClusteredRowsetFollowsItsKeyOrder) {
  TCatalog G;
  G.Version = test::VersionNamed("SQL2005");
  AddColumns(G, kSales);
  AddRowset(G, 1);
  AddSalesRowsetColumns(G);
  JoinColumnCatalog(G, kSalesKeys);
  ASSERT_EQ(G.AllColumnCount, 6);
  EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{
                           {4, 1}, {-1, 2}, {8, 4}, {16, 5}, {-3, 6}, {-2, 3}}));
  EXPECT_EQ(G.AllColumns[5].Name, "title_id");
  EXPECT_EQ(G.AllColumns[5].ColStat, 3);

  // Without the keys: the column-id join, as it stands.
  JoinColumnCatalog(G);
  EXPECT_EQ(Places(G)[5], (std::pair<std::int32_t, std::int32_t>{-3, 6}));
}

TEST(ColumnJoin2005, UniquifierComesFirstAndIsNoColumn) {
  // employee: non-unique clustered index on (lname, fname, minit).
  TCatalog G;
  G.Version = test::VersionNamed("SQL2005");
  AddColumns(G, {{1, "emp_id", 175, 9}, {2, "fname", 167, 20}, {3, "minit", 175, 1}, {4, "lname", 167, 30},
                 {5, "job_id", 52, 2}});
  AddRowset(G, 1);
  AddHobtColumn(G, 1, 4, 56, 4, -1, 1);  // uniquifier
  AddHobtColumn(G, 2, 1, 167, 30, -2, 2);
  AddHobtColumn(G, 3, 2, 167, 20, -3, 3);
  AddHobtColumn(G, 4, 3, 175, 1, 4, 4);
  AddHobtColumn(G, 5, 0, 175, 9, 5, 5);
  AddHobtColumn(G, 6, 0, 52, 2, 14, 6);
  JoinColumnCatalog(G, {{kTable, 1, 1, 4}, {kTable, 1, 2, 2}, {kTable, 1, 3, 3}});
  EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{
                           {5, 5}, {-3, 3}, {4, 4}, {-2, 2}, {14, 6}}));
}

TEST(ColumnJoin2005, ColumnIdJoinWhenItFitsTheTypes) {
  // A heap, and a clustered table whose key is its first column: the
  // rowset numbers its columns as the table does.
  for (std::int32_t index : {0, 1}) {
    TCatalog G;
    G.Version = test::VersionNamed("SQL2005");
    AddColumns(G, {{1, "id", 56, 4}, {2, "name", 231, 100}, {3, "added", 61, 8}});
    AddRowset(G, index);
    AddHobtColumn(G, 1, index, 56, 4, 4, 1);
    AddHobtColumn(G, 2, 0, 231, 100, -1, 2);
    AddHobtColumn(G, 3, 0, 61, 8, 8, 3);
    AddHobtColumn(G, 3, 0, 61, 8, 12, 3);  // a later row of the same column wins
    JoinColumnCatalog(G, {{kTable, 1, 1, 1}});
    EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}, {-1, 2}, {12, 3}}));
  }
}

TEST(ColumnJoin2005, DroppedColumnKeepsTheColumnIdJoin) {
  // A dropped column left its rowset column behind; the column-id join
  // fits the types, the storage order would not.
  TCatalog G;
  G.Version = test::VersionNamed("SQL2005");
  AddColumns(G, {{1, "a", 56, 4}, {3, "c", 56, 4}, {4, "d", 167, 10}});
  AddRowset(G, 1);
  AddHobtColumn(G, 1, 1, 56, 4, 4, 1);
  AddHobtColumn(G, 2, 0, 61, 8, 8, 2);  // dropped column b
  AddHobtColumn(G, 3, 0, 56, 4, 16, 3);
  AddHobtColumn(G, 4, 0, 167, 10, -1, 4);
  JoinColumnCatalog(G, {{kTable, 1, 1, 1}});
  EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}, {16, 3}, {-1, 4}}));
}

TEST(ColumnJoin2005, ColumnWithoutRowsetColumnStartsFresh) {
  TCatalog G;
  G.Version = test::VersionNamed("SQL2005");
  G.AllColumns.assign(3, TColumnDef{});
  for (auto& d : G.AllColumns) d.Offset = d.NullBit = d.BitPos = 99;  // an earlier database
  AddColumns(G, {{1, "id", 56, 4}, {2, "gone", 56, 4}});
  AddRowset(G, 0);
  AddHobtColumn(G, 1, 0, 56, 4, 4, 1);
  JoinColumnCatalog(G);
  ASSERT_EQ(G.AllColumnCount, 2);
  EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}, {0, 0}}));
  EXPECT_EQ(G.AllColumns[1].BitPos, 0);
}

TEST(ColumnJoin2008, LowSixteenBitsOfOffsetAndNullBitLastRowWins) {
  TCatalog G;
  G.Version = test::VersionNamed("SQL2008");
  AddColumns(G, {{1, "emp_id", 175, 9}, {4, "lname", 167, 30}, {6, "flag", 104, 1}});
  AddRowset(G, 1);
  const auto add = [&](std::int32_t rscolid, std::int32_t offset, std::int32_t nullBit, std::int32_t bitPos) {
    TRsColRow r;
    r.RowsetId = kRowset;
    r.RsColId = rscolid;
    r.Offset = offset;
    r.NullBit = nullBit;
    r.BitPos = bitPos;
    G.RsColRows.push_back(r);
    G.RsColCount = static_cast<std::int32_t>(G.RsColRows.size());
  };
  add(0, -131073, 1, 0);  // uniquifier: no column
  add(1, 5, 5, 0);
  add(4, -2, 65538, 0);   // key column: its index-level null bit in the high half
  add(6, 99, 7, 0);
  add(6, 0x10010, 0x20007, 3);  // a later row of the same column wins
  JoinColumnCatalog(G);
  EXPECT_EQ(Places(G), (std::vector<std::pair<std::int32_t, std::int32_t>>{{5, 5}, {-2, 2}, {16, 7}}));
  EXPECT_EQ(G.AllColumns[2].BitPos, 3);
  // 65533 is -3 in 16 bits: the third variable-length column.
  add(1, 65533, 5, 0);
  JoinColumnCatalog(G);
  EXPECT_EQ(G.AllColumns[0].Offset, -3);
}

}  // namespace
}  // namespace kestrav
