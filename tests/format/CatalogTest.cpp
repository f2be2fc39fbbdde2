/*
 * Checks how rows of decoded cells become the typed lists of a TCatalog, and how the lookups then
 * search those lists. The catalog's version has to be set before loading, because the key alone
 * does not say which system table a row belongs to. Most tables are filled by the position of the
 * value, while sysobjects and sysschobjs are filled by column name and so need the column
 * definitions. Row counts are kept apart from the vectors, and several tests set them by hand to
 * act out a second database or a full table. The value -10 stands for an integer that is NULL,
 * missing or not a number.
 */
#include "format/Catalog.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/Cells.h"
#include "support/Versions.h"
#include "platform/Text.h"

namespace kestrav {
namespace {

// The two overloads let Strs turn text and integer fields alike into strings, so that a whole
// stored row can be compared with the texts it was loaded from.
std::string Str(const std::string& s) { return s; }
std::string Str(std::int64_t v) { return std::to_string(v); }
template <class... F>
std::vector<std::string> Strs(const F&... fields) {
  return {Str(fields)...};
}

// Only the names are filled in, which is enough for the tables loaded by name. Tables loaded by
// position are given empty definitions in these tests.
std::vector<TColumnDef> Named(std::initializer_list<const char*> names) {
  std::vector<TColumnDef> defs;
  for (const char* n : names) {
    defs.emplace_back();
    defs.back().Name = n;
  }
  return defs;
}

// The loader given whole text cells; std::nullopt gives a NULL cell.
std::int32_t Load(TCatalog& C, std::int32_t Key, const std::vector<TColumnDef>& Defs,
                  const std::vector<std::optional<std::string>>& Values) {
  return LoadCatalogRow(C, Key, Defs, test::CellRow(Values));
}
// The same for a vector of texts (a template, so that a braced list of
// texts takes the overload above).
template <class Texts>
std::int32_t Load(TCatalog& C, std::int32_t Key, const std::vector<TColumnDef>& Defs, const Texts& Values) {
  // Each text is wrapped as a present value, so an empty text stays an empty cell here and never
  // turns into a NULL one.
  return Load(C, Key, Defs, std::vector<std::optional<std::string>>(Values.begin(), Values.end()));
}

// Position i holds the text 100 + i, so a field taken from the wrong
// position shows it.
std::vector<std::string> NumberedValues(std::size_t n) {
  // The texts are all digits, so the same value suits an integer field and a text field: three
  // values give "100", "101" and "102".
  std::vector<std::string> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(std::to_string(100 + i));
  return v;
}

// One system table in one version. Width is the number of values in a full row, Count reads the
// row counter that belongs to the table, and Fields lists the stored fields of one row in the
// order of the values loaded.
struct TPositionCase {
  const char* Name;
  const char* Version;
  std::int32_t Key;
  std::size_t Width;
  std::function<std::int32_t(const TCatalog&)> Count;
  std::function<std::vector<std::string>(const TCatalog&, std::size_t)> Fields;
};

// A key has to be read together with its version: 3 is syscolumns in SQL2000 but sysrscols in
// SQL2008. Rowsets and allocation units have separate lists and counters for 2005 and 2008,
// whereas syscolpars shares one list, so a new case must name the right counter.
const TPositionCase kPositionCases[] = {
    {"syscolumns", "SQL2000", 3, 21, [](const TCatalog& G) { return G.AllColumnCount; },
     [](const TCatalog& G, std::size_t i) {
       // The order of the fields below is the expectation itself. NullBit is listed at position
       // 16, so it must come out as 116; reordering the list would demand another layout from the
       // loader.
       const TColumnDef& r = G.AllColumns.at(i);
       return Strs(r.Name, r.ObjectId, r.TypeCode, r.TypeStat, r.UserType, r.Length, r.Precision, r.Scale,
                   r.ColumnId, r.Offset, r.BitPos, r.Reserved, r.ColStat, r.DefaultId, r.Domain, r.Number,
                   r.NullBit, r.AutoVal, r.RowOffset, r.CollationId, r.Language);
     }},
    {"syscolpars2005", "SQL2005", 41, 16, [](const TCatalog& G) { return G.ColParCount; },
     [](const TCatalog& G, std::size_t i) {
       const TColParRow& r = G.ColParRows.at(i);
       return Strs(r.ObjectId, r.Number, r.ColumnId, r.Name, r.TypeCode, r.UserType, r.Length, r.Precision,
                   r.Scale, r.CollationId, r.Status, r.MaxInRow, r.XmlNs, r.DefaultId, r.CheckId, r.IdtVal);
     }},
    {"syscolpars2008", "SQL2008", 41, 16, [](const TCatalog& G) { return G.ColParCount; },
     [](const TCatalog& G, std::size_t i) {
       const TColParRow& r = G.ColParRows.at(i);
       return Strs(r.ObjectId, r.Number, r.ColumnId, r.Name, r.TypeCode, r.UserType, r.Length, r.Precision,
                   r.Scale, r.CollationId, r.Status, r.MaxInRow, r.XmlNs, r.DefaultId, r.CheckId, r.IdtVal);
     }},
    {"syshobtcolumns", "SQL2005", 13, 15, [](const TCatalog& G) { return G.HobtColumnCount; },
     [](const TCatalog& G, std::size_t i) {
       // The leaf and the internal variants of a field sit side by side, so the numbered values
       // are what catches a swap such as OffsetLeaf with OffsetInt, positions 9 and 10, expected
       // as 109 and 110.
       const THobtColumnRow& r = G.HobtColumnRows.at(i);
       return Strs(r.HobtId, r.HobtColumnId, r.Status, r.OrdKey, r.TypeCode, r.Length, r.Precision, r.Scale,
                   r.CollationId, r.OffsetLeaf, r.OffsetInt, r.BitPosLeaf, r.BitPosInt, r.NullBitLeaf,
                   r.NullBitInt);
     }},
    {"sysrowsets2005", "SQL2005", 5, 8, [](const TCatalog& G) { return G.RowsetCount; },
     [](const TCatalog& G, std::size_t i) {
       const TRowsetRow& r = G.RowsetRows.at(i);
       return Strs(r.RowsetId, r.OwnerType, r.IdMajor, r.IdMinor, r.NumPart, r.Status, r.FgIdFs, r.RcRows);
     }},
    {"sysallocunits2005", "SQL2005", 7, 11, [](const TCatalog& G) { return G.AllocUnitCount; },
     [](const TCatalog& G, std::size_t i) {
       const TAllocUnitRow& r = G.AllocUnitRows.at(i);
       return Strs(r.AllocUnitId, r.UnitType, r.OwnerId, r.Status, r.FgId, r.PgFirst, r.PgRoot, r.PgFirstIam,
                   r.PcUsed, r.PcData, r.PcReserved);
     }},
    {"sysrscols", "SQL2008", 3, 14, [](const TCatalog& G) { return G.RsColCount; },
     [](const TCatalog& G, std::size_t i) {
       const TRsColRow& r = G.RsColRows.at(i);
       return Strs(r.RowsetId, r.RsColId, r.HbColId, r.RcModified, r.Ti, r.Cid, r.OrdKey, r.MaxInRowLen,
                   r.Status, r.Offset, r.NullBit, r.BitPos, r.ColGuid, r.DbFragId);
     }},
    {"sysrowsets2008", "SQL2008", 5, 18, [](const TCatalog& G) { return G.RowsetCount2008; },
     [](const TCatalog& G, std::size_t i) {
       // The first eight fields are those of the 2005 row. CmprLevel and the rest follow from
       // position 8 on, and are kept only in this row type.
       const TRowsetRow2008& r = G.RowsetRows2008.at(i);
       return Strs(r.RowsetId, r.OwnerType, r.IdMajor, r.IdMinor, r.NumPart, r.Status, r.FgIdFs, r.RcRows,
                   r.CmprLevel, r.FillFact, r.MaxNullBit, r.MaxLeaf, r.MaxInt, r.MinLeaf, r.MinInt, r.RsGuid,
                   r.LockRes, r.DbFragId);
     }},
    {"sysallocunits2008", "SQL2008", 7, 12, [](const TCatalog& G) { return G.AllocUnitCount2008; },
     [](const TCatalog& G, std::size_t i) {
       const TAllocUnitRow2008& r = G.AllocUnitRows2008.at(i);
       return Strs(r.AllocUnitId, r.UnitType, r.OwnerId, r.Status, r.FgId, r.PgFirst, r.PgRoot, r.PgFirstIam,
                   r.PcUsed, r.PcData, r.PcReserved, r.DbFragId);
     }},
};

TEST(CatalogTest, RowsStoredByPosition) {
  for (const TPositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.Name);
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(c.Version);
    const std::vector<std::string> first = NumberedValues(c.Width);
    std::vector<std::string> second = first;
    // Changing the first value makes the two rows differ, so the checks below show that the second
    // load appended a row and left the first as it was. A number is used because the first field
    // is text in syscolumns and an integer elsewhere.
    second[0] = "7";
    ASSERT_EQ(Load(G, c.Key, GDefs, first), 0);
    ASSERT_EQ(Load(G, c.Key, GDefs, second), 0);
    EXPECT_EQ(c.Count(G), 2);
    EXPECT_EQ(c.Fields(G, 0), first);
    EXPECT_EQ(c.Fields(G, 1), second);
  }
}

TEST(CatalogTest, NullAndMissingValuesByPosition) {
  for (const TPositionCase& c : kPositionCases) {
    SCOPED_TRACE(c.Name);
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(c.Version);
    // Every value NULL: numbers -10, texts "<NULL>".
    ASSERT_EQ(Load(G, c.Key, GDefs, std::vector<std::optional<std::string>>(c.Width)), 0);
    // Which of the two marks is right depends on the field's type, and the table of cases does not
    // record types, so either is accepted here.
    for (const std::string& f : c.Fields(G, 0)) EXPECT_TRUE(f == "-10" || f == "<NULL>") << f;
    // A short row (damaged catalog): missing numbers -10, missing texts empty.
    ASSERT_EQ(Load(G, c.Key, GDefs, {"5"}), 0);
    const std::vector<std::string> fields = c.Fields(G, 1);
    EXPECT_EQ(fields[0], "5");
    // The loader must stop at the end of the row it is given rather than read past it. An absent
    // text comes out empty, which sets it apart from a NULL text, shown as "<NULL>".
    for (std::size_t i = 1; i < fields.size(); ++i) EXPECT_TRUE(fields[i] == "-10" || fields[i].empty()) << i;
    EXPECT_EQ(c.Count(G), 2);
  }
}

// Integer fields take the cell's number: a NULL cell, an unreadable value
// and a text that is not a number all give -10; text fields take the cell
// as shown.
TEST(CatalogTest, TypedCellsIntoIntegerAndTextFields) {
  TCatalog G;
  G.Version = test::VersionNamed("SQL2005");
  const TCell unreadable{false, TCellState::Unreadable, ""};
  // The cell is not flagged NULL; it merely holds the characters "<NULL>". As a number that text
  // fails to parse and gives -10, and as a name it is kept as it stands.
  const TCell nullText{false, TCellState::Whole, "<NULL>"};
  TRow row = test::CellRow({std::nullopt, "2", "3", "name"});  // objid, number, colid, name
  ASSERT_EQ(LoadCatalogRow(G, 41, {}, row), 0);
  row[0] = unreadable;
  row[3] = unreadable;
  ASSERT_EQ(LoadCatalogRow(G, 41, {}, row), 0);
  row[0] = nullText;
  row[3] = nullText;
  ASSERT_EQ(LoadCatalogRow(G, 41, {}, row), 0);
  // A suspect cell still carries a value, and the loader uses it: the object id below is 77, not
  // -10. The name beside it is a cell flagged NULL with no text, which has to be shown as
  // "<NULL>".
  row[0] = {false, TCellState::Suspect, "77"};
  row[3] = {true, TCellState::Whole, {}};
  ASSERT_EQ(LoadCatalogRow(G, 41, {}, row), 0);
  ASSERT_EQ(G.ColParCount, 4);
  EXPECT_EQ(G.ColParRows[0].ObjectId, -10);
  EXPECT_EQ(G.ColParRows[0].Name, "name");
  EXPECT_EQ(G.ColParRows[1].ObjectId, -10);
  // An unreadable cell has no text of its own, so the name field gets the text shown for such a
  // cell, "lobdata", instead of an empty string.
  EXPECT_EQ(G.ColParRows[1].Name, "lobdata");
  EXPECT_EQ(G.ColParRows[2].ObjectId, -10);
  EXPECT_EQ(G.ColParRows[2].Name, "<NULL>");
  EXPECT_EQ(G.ColParRows[3].ObjectId, 77);
  EXPECT_EQ(G.ColParRows[3].Name, "<NULL>");
  // Cell 2 was never replaced, so the changes to its neighbours must not shift or spoil it.
  EXPECT_EQ(G.ColParRows[3].ColumnId, 3);
}

TEST(CatalogTest, SyscolumnsRowWithNullColStatAndLongName) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "列";  // 400 bytes in code page 936
  const std::vector<std::string> numbered = NumberedValues(21);
  std::vector<std::optional<std::string>> row(numbered.begin(), numbered.end());
  row[0] = longName;
  row[12] = std::nullopt;  // colstat
  // An empty value is not a NULL one: the text field must stay empty and not become "<NULL>".
  row[17] = "";        // autoval
  ASSERT_EQ(Load(G, 3, GDefs, row), 0);
  const TColumnDef& d = G.AllColumns.at(0);
  EXPECT_EQ(d.ColStat, -10);
  EXPECT_EQ(d.AutoVal, "");
  // The 254 bytes are 127 whole characters of two bytes, so the cut falls between characters. The
  // next check uses CutAnsi itself for its expectation, which makes this number the one that pins
  // the length.
  EXPECT_EQ(AnsiLength(d.Name), 254u);
  EXPECT_EQ(d.Name, CutAnsi(longName));
  EXPECT_EQ(d.NullBit, 116);  // colorder, position 16
}

TEST(CatalogTest, SysobjectsStoredByNameInAnyOrder) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  // The blank and the tab around xtype must not keep it from matching, the column called unknown
  // has to be skipped with its value 99, and the order differs from that of the second row below.
  GDefs = Named({" xtype\t", "crdate", "unknown", "id", "name", "Status", "uid"});
  ASSERT_EQ(Load(G, 1, GDefs, {"U ", "2009-01-02 03:04:05", "99", "2073058421", "Orders", "5", std::nullopt}), 0);
  // The definitions are replaced between two rows of the same catalog, so the loader must match
  // names afresh and not keep the positions found for the first row.
  GDefs = Named({"name", "id", "xtype", "info", "status", "base_schema_ver", "replinfo", "parent_obj",
                        "crdate", "ftcatid", "uid"});
  ASSERT_EQ(Load(G, 1, GDefs, {"sysobjects", "1", "S ", "8", "9", "10", "11", "12", "d", "13", "14"}), 0);

  ASSERT_EQ(G.TableList.size(), 2u);
  const TTableEntry& a = G.TableList[0];
  EXPECT_EQ(a.Name, "Orders");
  EXPECT_EQ(a.ObjectId, 2073058421);
  EXPECT_EQ(a.Kind, "U ");  // blanks kept as stored
  EXPECT_EQ(a.CreateDate, "2009-01-02 03:04:05");
  EXPECT_EQ(a.OwnerId, -10);
  EXPECT_EQ(a.Status, 0);  // "Status" is not "status": names compare case-sensitively
  EXPECT_EQ(a.Info, 0);    // not in the row: a fresh entry's 0
  const TTableEntry& b = G.TableList[1];
  // All eleven fields are compared at once. The numbers 8 to 14 are distinct, so a value put into
  // a neighbouring field shows up.
  EXPECT_EQ(Strs(b.Name, b.ObjectId, b.Kind, b.Info, b.Status, b.BaseSchemaVer, b.ReplInfo, b.ParentObj,
                 b.CreateDate, b.FtCatId, b.OwnerId),
            Strs(std::string("sysobjects"), 1, std::string("S "), 8, 9, 10, 11, 12, std::string("d"), 13, 14));
}

TEST(CatalogTest, SysschobjsStoredByNameWithFreshEntries) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2008");
  GDefs = Named({"id", "name", "nsid", "nsclass", "status", "type", "pid", "pclass", "intprop",
                        "created", "modified"});
  ASSERT_EQ(Load(G, 34, GDefs, {"5", "t", "1", "0", "2", "U ", "0", "1", "3", "c", "m"}), 0);
  const TSchObjRow& r = G.SchObjRows.at(0);
  EXPECT_EQ(Strs(r.ObjectId, r.Name, r.NsId, r.NsClass, r.Status, r.Kind, r.ParentId, r.ParentClass, r.IntProp,
                 r.CreateDate, r.ModifyDate),
            Strs(5, std::string("t"), 1, 0, 2, std::string("U "), 0, 1, 3, std::string("c"), std::string("m")));

  // Another database whose rows lack some columns: nothing of the first is left.
  G.SchObjCount = 0;
  // Only two columns this time, in the opposite order. Entry 0 is used again, so any field the
  // loader did not start afresh would still show the first database's value, such as "U " in Kind
  // or 3 in IntProp.
  GDefs = Named({"name", "id"});
  ASSERT_EQ(Load(G, 34, GDefs, {"other", "6"}), 0);
  EXPECT_EQ(G.SchObjCount, 1);
  const TSchObjRow& o = G.SchObjRows.at(0);
  EXPECT_EQ(o.Name, "other");
  EXPECT_EQ(o.Kind, "");
  EXPECT_EQ(o.CreateDate, "");
  EXPECT_EQ(o.IntProp, 0);
}

TEST(CatalogTest, KeysWithoutATableAreIgnored) {
  // Most of these keys do name a table in another version, such as 13, which is syshobtcolumns in
  // SQL2005 only. A row under such a key is passed over with status 0, since status 1 is kept for
  // a full table.
  const struct {
    const char* Version;
    std::int32_t Key;
  } cases[] = {{"SQL2000", 41}, {"SQL2000", 5}, {"SQL2000", 34}, {"SQL2005", 3}, {"SQL2005", 1},
               {"SQL2008", 13}, {"SQL2008", 1}, {"SQL2008", 99}};
  for (const auto& c : cases) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(c.Version);
    GDefs = Named({"name", "id"});
    EXPECT_EQ(Load(G, c.Key, GDefs, NumberedValues(21)), 0);
    const TCatalog& t = G;
    // Adding the counters is enough: a row stored in any of these lists makes the sum differ from
    // 0.
    EXPECT_EQ(G.AllColumnCount + t.ColParCount + t.HobtColumnCount + t.RowsetCount + t.AllocUnitCount +
                  t.SchObjCount + t.RsColCount + t.RowsetCount2008 + t.AllocUnitCount2008,
              0)
        << c.Version << "/" << c.Key;
    EXPECT_TRUE(t.TableList.empty());
    EXPECT_TRUE(G.AllColumns.empty());
  }
}

TEST(CatalogTest, ResetCountOverwritesFromEntryZero) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2005");
  // The rows get rowset ids 10, 11 and 12, all of object 7 and index 0.
  for (int i = 0; i < 3; ++i) Load(G, 5, GDefs, {std::to_string(10 + i), "1", "7", "0"});
  G.RowsetCount = 0;  // the reader empties the table before reading it again
  Load(G, 5, GDefs, {"20", "1", "8", "0"});
  EXPECT_EQ(G.RowsetCount, 1);
  // Loading at count 0 must also drop entries 1 and 2 from the vector. If they stayed, code that
  // walks the vector instead of the count would still meet ids 11 and 12.
  EXPECT_EQ(G.RowsetRows.size(), 1u);
  EXPECT_EQ(G.RowsetRows[0].RowsetId, 20);
  EXPECT_EQ(FindFirstRowset(G, 7), kNoRowset);

  // Clear empties the vector as well as the counter, whereas setting the counter to 0 by hand
  // leaves the vector to the next load.
  G.Clear();
  EXPECT_EQ(G.RowsetCount, 0);
  EXPECT_TRUE(G.RowsetRows.empty());
}

// sysrowsets rows: rowset id, owner type, object id, index id.
void AddRowset(TCatalog& G, std::int64_t RowsetId, std::int32_t Object, std::int32_t IndexId) {
  // Four values are enough, as the lookups tested here go by object and index id. The remaining
  // columns are missing from the row and become -10 in their integer fields.
  Load(G, 5, {}, {std::to_string(RowsetId), "1", std::to_string(Object), std::to_string(IndexId)});
}

TEST(CatalogTest, CollectRowsetIdsAppendsInTableOrder) {
  for (const char* version : {"SQL2005", "SQL2008"}) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(version);
    AddRowset(G, 72057594038321152, 2073058421, 0);
    // A rowset of another object stands between the wanted ones, so the result must skip it and
    // still keep the table's order.
    AddRowset(G, 500, 99, 0);
    AddRowset(G, 72057594038386688, 2073058421, 0);
    AddRowset(G, 72057594038452224, 2073058421, 0);
    EXPECT_EQ(CollectRowsetIds(G, 2073058421), 0);
    const std::vector<std::int64_t> three = {72057594038321152, 72057594038386688, 72057594038452224};
    EXPECT_EQ(G.RowsetIds, three) << version;
    // The second call adds the same three ids again, giving six. A caller that wants the ids of
    // one object only has to empty RowsetIds first.
    CollectRowsetIds(G, 2073058421);
    EXPECT_EQ(G.RowsetIds.size(), 6u) << version;
  }
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  // The row is placed by hand because the loader ignores key 5 for SQL2000. The lookup must ignore
  // it too, even though its object id matches.
  G.RowsetRows.push_back({.RowsetId = 1, .IdMajor = 5});
  G.RowsetCount = 1;
  EXPECT_EQ(CollectRowsetIds(G, 5), 0);
  EXPECT_TRUE(G.RowsetIds.empty());
}

TEST(CatalogTest, FindFirstRowsetTakesLowestIndexBelow1000) {
  // The rowset with the lowest index id wins, the earlier row on a tie, and index ids from 1000 up
  // do not count. With index ids 3, 1, 1 the rowsets are 1000, 1001 and 1002, and 1001 is taken;
  // with 1000 and 999 only the second qualifies, which gives 1001 again.
  const struct {
    const char* Name;
    std::vector<std::int32_t> IndexIds;  // rowset ids are 1000 + position
    std::int64_t Expected;
  } cases[] = {
      {"clustered first", {1, 2, 5}, 1000},
      {"heap wins", {1, 0}, 1001},
      {"later lower", {5, 2, 1}, 1002},
      {"first of equals", {3, 1, 1}, 1001},
      {"only 1000", {1000}, kNoRowset},
      {"1000 and 999", {1000, 999}, 1001},
      {"none", {}, kNoRowset},
  };
  for (const char* version : {"SQL2005", "SQL2008"}) {
    for (const auto& c : cases) {
      TCatalog G;
      std::vector<TColumnDef> GDefs;
      G.Version = test::VersionNamed(version);
      // This rowset has index id 0, lower than most of those in the cases, so it would be picked
      // if the lookup did not compare the object id.
      AddRowset(G, 77, 8, 0);  // another object
      for (std::size_t i = 0; i < c.IndexIds.size(); ++i)
        AddRowset(G, 1000 + static_cast<std::int64_t>(i), 9, c.IndexIds[i]);
      EXPECT_EQ(FindFirstRowset(G, 9), c.Expected) << version << ": " << c.Name;
    }
  }
}

// sysallocunits rows: allocation unit id, type, owning rowset.
void AddAllocUnit(TCatalog& G, std::int64_t UnitId, std::int32_t Type, std::int64_t Owner) {
  // Only the first three columns are given: the lookup needs the type and the owner to choose a
  // unit, and returns its id.
  Load(G, 7, {}, {std::to_string(UnitId), std::to_string(Type), std::to_string(Owner)});
}

TEST(CatalogTest, FindInRowAllocUnitTakesTheInRowUnit) {
  const std::int64_t rowset = 72057594038321152;
  for (const char* version : {"SQL2005", "SQL2008"}) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(version);
    AddAllocUnit(G, 71776119065149440, 2, rowset);  // large-object data
    AddAllocUnit(G, 71776119065214976, 3, rowset);  // row-overflow data
    // This unit has the right type but the wrong owner, while the two above have the right owner
    // and the wrong type. None matches on both, so nothing may be found yet.
    AddAllocUnit(G, 72057594042515456, 1, rowset + 1);
    EXPECT_EQ(FindInRowAllocUnit(G, rowset), kNoRowset) << version;
    AddAllocUnit(G, 72057594042449920, 1, rowset);
    // A second unit that matches just as well: the lookup must return the one loaded before it,
    // not the last.
    AddAllocUnit(G, 72057594042580992, 1, rowset);
    EXPECT_EQ(FindInRowAllocUnit(G, rowset), 72057594042449920) << version;
  }
}

// "SQL2005" looks past AllocUnitCount up to the capacity; what lies there
// is empty, never a unit of an earlier database or a row no longer counted.
TEST(CatalogTest, FindInRowAllocUnit2005SeesNothingPastTheCount) {
  for (const char* version : {"SQL2005", "SQL2008"}) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(version);
    // Two units are loaded so that the next database, with a single one, overwrites only the first
    // entry. The unit of owner 20 is the one that could be left behind in the second.
    AddAllocUnit(G, 111, 1, 10);
    AddAllocUnit(G, 222, 1, 20);
    // An empty entry has owner 0 and type 0: owner 0 finds nothing.
    EXPECT_EQ(FindInRowAllocUnit(G, 0), kNoRowset);
    // The next database has one unit.
    if (G.Version == TSqlVersion::Sql2005) G.AllocUnitCount = 0;
    else G.AllocUnitCount2008 = 0;
    // Checked before anything is loaded again, since a lookup may come between the reset and the
    // first new row.
    EXPECT_EQ(FindInRowAllocUnit(G, 20), kNoRowset) << version;
    AddAllocUnit(G, 333, 1, 30);
    // Checked again after the load, when the count is 1 and the old second entry would lie just
    // past it.
    EXPECT_EQ(FindInRowAllocUnit(G, 20), kNoRowset) << version;
    EXPECT_EQ(FindInRowAllocUnit(G, 30), 333) << version;
  }
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  // No allocation units are loaded for SQL2000, and owner 0 must not match an empty entry there
  // either.
  EXPECT_EQ(FindInRowAllocUnit(G, 0), kNoRowset);
}

TEST(CatalogTest, TextToIntCases) {
  // Both conversions give -10 for text they cannot take, so a stored -10 looks the same as a
  // failure. Leading blanks and a sign are accepted, trailing blanks are not, and "$", "0x" and
  // "X" introduce hexadecimal. Hexadecimal digits fill the bits of the type: "$FFFFFFFF" is -1 in
  // 32 bits but 4294967295 in 64, and a ninth significant digit no longer fits 32 bits. Decimal
  // text has to lie in the signed range, so "2147483648" fails as a 32-bit number but not as a
  // 64-bit one.
  const struct {
    const char* Text;
    std::int32_t Int;
    std::int64_t Int64;
  } cases[] = {
      {"12", 12, 12},
      {"-3", -3, -3},
      {"+5", 5, 5},
      {"  7", 7, 7},
      {"007", 7, 7},
      {"$1F", 31, 31},
      {"0x1f", 31, 31},
      {"X10", 16, 16},
      {"-$10", -16, -16},
      {"$FFFFFFFF", -1, 4294967295},
      {"$100000000", -10, 4294967296},
      {"$FFFFFFFFFFFFFFFF", -10, -1},
      {"$10000000000000000", -10, -10},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"2147483648", -10, 2147483648LL},
      {"72057594037927936", -10, 72057594037927936LL},  // 2^56
      {"9223372036854775807", -10, INT64_MAX},
      {"-9223372036854775808", -10, INT64_MIN},
      {"9223372036854775808", -10, -10},
      {"abc", -10, -10},
      {"<NULL>", -10, -10},
      {"", -10, -10},
      {" ", -10, -10},
      {"7 ", -10, -10},
      {"1.5", -10, -10},
      {"-", -10, -10},
      {"$", -10, -10},
      {"0x", -10, -10},
      {"$G1", -10, -10},
      {"12a", -10, -10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInt(c.Text), c.Int) << '"' << c.Text << '"';
    EXPECT_EQ(TextToInt64(c.Text), c.Int64) << '"' << c.Text << '"';
  }
}

TEST(CatalogTest, CapacityIsALimitWithAMessage) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2005");
  TCatalog& C = G;
  // The vector and the counter are set together to one row below the limit, which saves loading
  // 200,000 rows. They have to agree, because the loader appends at the counter.
  C.RowsetRows.resize(kCatalogCapacity - 1);
  C.RowsetCount = kCatalogCapacity - 1;
  EXPECT_EQ(Load(G, 5, GDefs, {"1", "1", "9", "0"}), 0);  // entry 200,000: the last
  EXPECT_EQ(C.RowsetCount, kCatalogCapacity);
  EXPECT_EQ(C.LimitMessage, "");
  // The row over the limit is refused with status 1 and nothing is stored: the count and the
  // vector size stay at the limit, and the message names the table.
  EXPECT_EQ(Load(G, 5, GDefs, {"2", "1", "9", "0"}), 1);
  EXPECT_EQ(C.RowsetCount, kCatalogCapacity);
  EXPECT_EQ(C.RowsetRows.size(), static_cast<std::size_t>(kCatalogCapacity));
  EXPECT_EQ(C.LimitMessage, "系统表sysrowsets的行数超过200001行,本系统暂未处理");

  // The first table that overflowed stays named; other tables still load.
  C.SchObjRows.resize(kSchObjCapacity);
  C.SchObjCount = kSchObjCapacity;
  GDefs = Named({"id"});
  EXPECT_EQ(Load(G, 34, GDefs, {"5"}), 1);
  // sysschobjs has just overflowed as well, yet the message still names sysrowsets, the first
  // table that ran full.
  EXPECT_NE(C.LimitMessage.find("sysrowsets"), std::string::npos);
  // Being full is a matter of one table: syscolpars has room, so its row loads with status 0
  // although a limit message is already set.
  EXPECT_EQ(Load(G, 41, GDefs, {"5"}), 0);

  // Clear must remove the message along with the rows; otherwise the next database would seem to
  // have hit the limit, and a message of its own could not replace the old one.
  C.Clear();
  EXPECT_EQ(C.LimitMessage, "");
  EXPECT_TRUE(C.RowsetRows.empty());
  EXPECT_EQ(C.ColParCount, 0);
}

TEST(CatalogTest, CapacityOfSysschobjsAndSyscolumns) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2008");
  GDefs = Named({"id"});
  // sysschobjs has a limit of its own, 100001 rows, about half that of sysrowsets.
  G.SchObjRows.resize(kSchObjCapacity);
  G.SchObjCount = kSchObjCapacity;
  EXPECT_EQ(Load(G, 34, GDefs, {"5"}), 1);
  EXPECT_EQ(G.LimitMessage, "系统表sysschobjs的行数超过100001行,本系统暂未处理");

  // A fresh catalog is needed here, since the first message stays in G and would hide the one for
  // syscolumns.
  TCatalog H;
  std::vector<TColumnDef> HDefs;
  H.Version = test::VersionNamed("SQL2000");
  H.AllColumns.resize(kAllColumnsCapacity);
  H.AllColumnCount = kAllColumnsCapacity;
  EXPECT_EQ(Load(H, 3, HDefs, NumberedValues(21)), 1);
  // The refused row must not raise the counter, which would then point past the last entry stored.
  EXPECT_EQ(H.AllColumnCount, kAllColumnsCapacity);
  EXPECT_NE(H.LimitMessage.find("syscolumns"), std::string::npos);
}

}  // namespace
}  // namespace kestrav
