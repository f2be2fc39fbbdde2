/*
 * Checks the column layouts built in for system tables, and the choice SetupColumnDefs makes
 * between such a layout and the columns held in a TCatalog. BuiltInColumnDefs is asked directly
 * for names, types, offsets and counts; the catalog tests set G.Version and the column list first,
 * call SetupColumnDefs, then look at its result, the message and GDefs. A result of 0 is paired
 * with an empty message, 1 with the text for a refused data type. The tests share only constants,
 * so they can run in any order.
 */
#include "format/Schemas.h"

#include <gtest/gtest.h>

#include "format/Catalog.h"
#include "support/Versions.h"

namespace kestrav {
namespace {

// Builds a catalog column with only the fields that the tests vary; the rest keep the defaults of
// TColumnDef. A negative UserType stands for "same as TypeCode", so a negative user type cannot be
// passed through this helper.
TColumnDef Column(std::int32_t ObjectId, std::int32_t TypeCode, std::int32_t ColStat = 0,
                  std::int32_t UserType = -1, std::string Name = "c") {
  TColumnDef d;
  d.Name = std::move(Name);
  d.ObjectId = ObjectId;
  d.TypeCode = TypeCode;
  // Column(60, 104) gets user type 104, while Column(71, 240, 0, 130) keeps 130, which the tests
  // of type 240 depend on.
  d.UserType = UserType < 0 ? TypeCode : UserType;
  d.ColStat = ColStat;
  return d;
}

// Keeps AllColumnCount in step with the vector. A test that needs the two to disagree must
// overwrite the count after this call.
void SetAllColumns(TCatalog& G, std::vector<TColumnDef> Columns) {
  G.AllColumns = std::move(Columns);
  // The size has to come from G.AllColumns, since Columns has been moved from by now.
  G.AllColumnCount = static_cast<std::int32_t>(G.AllColumns.size());
}

struct TLayoutCase {
  const char* Version;
  std::int32_t ObjectId;
  std::size_t Count;
};
// The consistency test walks only the layouts listed here, so a layout left out of this table gets
// no check of its packing.
const TLayoutCase kLayouts[] = {
    {"SQL2000", 3, 21}, {"SQL2005", 41, 16}, {"SQL2005", 13, 15}, {"SQL2005", 5, 8},
    {"SQL2008", 41, 16}, {"SQL2008", 3, 14}, {"SQL2008", 5, 18},
};

TEST(SchemasTest, BuiltInLayoutsSpotChecked) {
  const struct {
    const char* Version;
    std::int32_t ObjectId;
    int Position;  // 1-based
    const char* Name;
    std::int32_t TypeCode, Length, Offset, UserType;
  } cases[] = {
      {"SQL2000", 3, 1, "name", 231, 256, -1, 256},
      {"SQL2000", 3, 2, "id", 56, 4, 4, 56},
      {"SQL2000", 3, 13, "colstat", 52, 2, 22, 52},
      {"SQL2000", 3, 17, "colorder", 52, 2, 34, 52},
      {"SQL2000", 3, 18, "autoval", 165, 8000, -2, 165},
      {"SQL2000", 3, 21, "language", 56, 4, 42, 56},
      {"SQL2005", 41, 3, "colid", 56, 4, 10, 56},
      {"SQL2005", 41, 4, "name", 231, 256, -1, 256},
      {"SQL2008", 41, 16, "idtval", 165, 64, -2, 165},
      {"SQL2005", 13, 1, "hobtid", 127, 8, 4, 127},
      {"SQL2005", 13, 15, "nullbitint", 52, 2, 39, 52},
      {"SQL2008", 3, 4, "rcmodified", 127, 8, 20, 127},
      {"SQL2008", 3, 13, "colguid", 165, 16, -1, 165},
      {"SQL2008", 3, 14, "dbfragid", 56, 4, 54, 56},
      {"SQL2005", 5, 8, "rcrows", 127, 8, 31, 127},
      {"SQL2008", 5, 4, "idminor", 56, 4, 17, 56},
      {"SQL2008", 5, 17, "lockres", 165, 8, -2, 165},
      {"SQL2008", 5, 18, "dbfragid", 56, 4, 53, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + "/" + std::to_string(c.ObjectId) + "#" + std::to_string(c.Position));
    std::vector<TColumnDef> defs;
    ASSERT_TRUE(BuiltInColumnDefs(test::VersionNamed(c.Version), c.ObjectId, defs));
    // Stops the test before the index below could run past the end of a layout that is too short.
    ASSERT_GE(defs.size(), static_cast<std::size_t>(c.Position));
    const TColumnDef& d = defs[c.Position - 1];
    EXPECT_EQ(d.Name, c.Name);
    EXPECT_EQ(d.TypeCode, c.TypeCode);
    EXPECT_EQ(d.Length, c.Length);
    EXPECT_EQ(d.Offset, c.Offset);
    EXPECT_EQ(d.UserType, c.UserType);
  }
}

// Every layout: fixed columns packed from byte 4 in table order, variable
// columns numbered -1, -2... in table order, and the common field values.
TEST(SchemasTest, BuiltInLayoutsAreConsistent) {
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(std::string(l.Version) + "/" + std::to_string(l.ObjectId));
    std::vector<TColumnDef> defs;
    ASSERT_TRUE(BuiltInColumnDefs(test::VersionNamed(l.Version), l.ObjectId, defs));
    ASSERT_EQ(defs.size(), l.Count);
    // In the SQL2000 layout of object 3, name is variable and takes -1, leaving nextFixed at 4; id
    // then sits at 4 and its length of 4 moves nextFixed to 8.
    std::int32_t nextFixed = 4, nextVariable = -1;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      const TColumnDef& d = defs[i];
      const auto position = static_cast<std::int32_t>(i + 1);
      EXPECT_EQ(d.ObjectId, l.ObjectId);
      // Column id and null bit both count from 1 in table order, so inserting a column in the
      // middle of a layout shifts both for every later one.
      EXPECT_EQ(d.ColumnId, position);
      EXPECT_EQ(d.NullBit, position);
      EXPECT_EQ(d.AutoVal, "NULL");
      EXPECT_EQ(d.UserType, d.Name == "name" ? 256 : d.TypeCode) << d.Name;
      // The OR is zero only if each of the seven fields is zero; a failure shows the combined
      // bits, not which field was set.
      EXPECT_EQ(d.Scale | d.BitPos | d.ColStat | d.Reserved | d.DefaultId | d.Domain | d.Number, 0);
      if (d.Offset < 0) {
        // EXPECT_EQ evaluates its arguments once, so the decrement happens once for each variable
        // column.
        EXPECT_EQ(d.Offset, nextVariable--) << d.Name;
      } else {
        EXPECT_EQ(d.Offset, nextFixed) << d.Name;
        nextFixed += d.Length;
      }
    }
  }
}

TEST(SchemasTest, Sysrowsets2005IsTheFirstEightColumnsOf2008) {
  std::vector<TColumnDef> d2005, d2008;
  ASSERT_TRUE(BuiltInColumnDefs(test::VersionNamed("SQL2005"), 5, d2005));
  ASSERT_TRUE(BuiltInColumnDefs(test::VersionNamed("SQL2008"), 5, d2008));
  ASSERT_EQ(d2005.size(), 8u);
  // The 2005 length bounds the loop, because the 2008 layout goes on for ten more columns.
  for (std::size_t i = 0; i < d2005.size(); ++i) {
    EXPECT_EQ(d2005[i].Name, d2008[i].Name);
    EXPECT_EQ(d2005[i].Offset, d2008[i].Offset);
  }
}

TEST(SchemasTest, VersionRoutesObjectToBuiltInOrCatalog) {
  const struct {
    const char* Version;
    std::int32_t ObjectId;
    std::size_t BuiltIn;  // 0: taken from AllColumns
  } cases[] = {
      {"SQL2000", 3, 21}, {"SQL2000", 1, 0},  {"SQL2000", 41, 0}, {"SQL2000", 5, 0},
      {"SQL2005", 3, 0},  {"SQL2005", 41, 16}, {"SQL2005", 13, 15}, {"SQL2005", 5, 8},
      {"SQL2005", 34, 0}, {"SQL2005", 7, 0},  {"SQL2008", 3, 14}, {"SQL2008", 13, 0},
      {"SQL2008", 41, 16}, {"SQL2008", 5, 18}, {"SQL2008", 34, 0}, {"SQL2008", 500, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + "/" + std::to_string(c.ObjectId));
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    // The version must be set before SetupColumnDefs runs, as the same object id can lead to
    // either source: object 3 is built in for SQL2000 and SQL2008 but comes from the catalog for
    // SQL2005.
    G.Version = test::VersionNamed(c.Version);
    // Two catalog columns of the object around one of another object.
    SetAllColumns(G, {Column(c.ObjectId, 56, 0, -1, "first"), Column(c.ObjectId + 1, 56),
                      Column(c.ObjectId, 52, 0, -1, "second")});
    // Starting from old text shows that an accepted call clears the message instead of leaving it
    // alone.
    std::string message = "stale";
    ASSERT_EQ(SetupColumnDefs(G, c.ObjectId, GDefs, message), 0);
    EXPECT_EQ(message, "");
    if (c.BuiltIn != 0) {
      // No built-in layout here has two columns, so this count cannot be met by the two matching
      // catalog columns.
      EXPECT_EQ(GDefs.size(), c.BuiltIn);
    } else {
      // Exactly these two, in this order, means that the other object's column was filtered out
      // and catalog order was kept.
      ASSERT_EQ(GDefs.size(), 2u);
      EXPECT_EQ(GDefs[0].Name, "first");
      EXPECT_EQ(GDefs[1].Name, "second");
    }
  }
}

// For SQL2000 the value 4 itself drops a column, not the bit: 5 and 12 contain that bit and are
// kept. For the later versions the limit lies between 143 and 144, and the comparison is signed,
// so -10 is kept.
TEST(SchemasTest, ColStatDecidesWhichCatalogColumnsAreKept) {
  const struct {
    const char* Version;
    std::int32_t ColStat;
    bool Kept;
  } cases[] = {
      {"SQL2000", 0, true},   {"SQL2000", 4, false},  {"SQL2000", 5, true},   {"SQL2000", 12, true},
      {"SQL2000", 144, true}, {"SQL2005", 143, true}, {"SQL2005", 144, false}, {"SQL2005", 4, true},
      {"SQL2005", -10, true}, {"SQL2008", 143, true}, {"SQL2008", 200, false},
  };
  for (const auto& c : cases) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(c.Version);
    SetAllColumns(G, {Column(77, 56, c.ColStat)});
    std::string message;
    // Dropping the only column is not an error: the result is still 0 and the list is simply
    // empty.
    EXPECT_EQ(SetupColumnDefs(G, 77, GDefs, message), 0);
    EXPECT_EQ(GDefs.size(), c.Kept ? 1u : 0u) << c.Version << " colstat " << c.ColStat;
  }
}

TEST(SchemasTest, OnlyEntriesBelowAllColumnCountAreRead) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  SetAllColumns(G, {Column(9, 56), Column(9, 56), Column(9, 56)});
  // The vector still holds three matching columns, so a result of two can only come from honouring
  // the count.
  G.AllColumnCount = 2;
  std::string message;
  SetupColumnDefs(G, 9, GDefs, message);
  EXPECT_EQ(GDefs.size(), 2u);

  // The smaller of count and vector size limits the reading. Getting 3 and not 5 also shows that
  // GDefs is replaced on each call, not appended to.
  G.AllColumnCount = 1000;  // more than the catalog holds
  SetupColumnDefs(G, 9, GDefs, message);
  EXPECT_EQ(GDefs.size(), 3u);

  SetupColumnDefs(G, 10, GDefs, message);  // no columns: empty, accepted
  EXPECT_TRUE(GDefs.empty());
}

// Whether a type is refused depends on the version, and for type 240 also on the user type:
// SQL2008 accepts 240 with 128 but refuses it with 129 or 130, while SQL2000 and SQL2005 accept
// 240 with 130.
TEST(SchemasTest, UnsupportedTypesAreRefusedWithTheirMessage) {
  const struct {
    const char* Version;
    std::int32_t TypeCode, UserType;
    const char* Message;  // "" when accepted
  } cases[] = {
      {"SQL2000", 98, 98, "本系统暂未处理sql_variant数据类型"},
      {"SQL2000", 241, 241, ""},
      {"SQL2000", 240, 130, ""},
      {"SQL2005", 98, 98, "本系统暂未处理sql_variant或xml数据类型"},
      {"SQL2005", 241, 241, "本系统暂未处理sql_variant或xml数据类型"},
      {"SQL2005", 240, 130, ""},
      {"SQL2008", 98, 98, "本系统暂未处理sql_variant或xml数据类型"},
      {"SQL2008", 241, 241, "本系统暂未处理sql_variant或xml数据类型"},
      {"SQL2008", 240, 128, ""},  // hierarchyid
      {"SQL2008", 240, 130, "本系统暂未处理地图数据类型"},  // geometry
      {"SQL2008", 240, 129, "本系统暂未处理地图数据类型"},  // geography
      {"SQL2008", 231, 231, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " type " + std::to_string(c.TypeCode));
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed(c.Version);
    // The type under test comes second, after an accepted column, so the check has to look beyond
    // the first entry.
    SetAllColumns(G, {Column(50, 56), Column(50, c.TypeCode, 0, c.UserType)});
    std::string message;
    const std::int32_t result = SetupColumnDefs(G, 50, GDefs, message);
    // An empty message marks an accepted case, so one table field gives both the expected text and
    // the expected result.
    EXPECT_EQ(result, *c.Message ? 1 : 0);
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(GDefs.size(), 2u);  // gathered columns stay
  }
}

// Bit columns share bytes, eight to a byte; a table may have any number.
TEST(SchemasTest, AnyNumberOfBitColumns) {
  // The counts include both sides of a byte boundary, 8 and 9, as well as none and eight full
  // bytes.
  for (int bits : {0, 1, 8, 9, 12, 64}) {
    TCatalog G;
    std::vector<TColumnDef> GDefs;
    G.Version = test::VersionNamed("SQL2008");
    std::vector<TColumnDef> columns{Column(60, 56)};
    for (int i = 0; i < bits; ++i) columns.push_back(Column(60, 104));
    SetAllColumns(G, columns);
    std::string message;
    EXPECT_EQ(SetupColumnDefs(G, 60, GDefs, message), 0) << bits;
    EXPECT_EQ(message, "") << bits;
    // One more than the bit columns, for the leading column of type 56.
    EXPECT_EQ(GDefs.size(), static_cast<std::size_t>(bits) + 1);
  }
}

TEST(SchemasTest, TypeRefusalWithManyBitColumns) {
  // First column xml, then nine bit columns: the xml column refuses.
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2005");
  std::vector<TColumnDef> columns{Column(70, 241)};
  for (int i = 0; i < 9; ++i) columns.push_back(Column(70, 104));
  SetAllColumns(G, columns);
  std::string message;
  EXPECT_EQ(SetupColumnDefs(G, 70, GDefs, message), 1);
  EXPECT_EQ(message, "本系统暂未处理sql_variant或xml数据类型");

  // The first refused column decides: geometry before xml.
  G.Version = test::VersionNamed("SQL2008");
  // GDefs and message still hold the outcome of the first refusal, so this call must overwrite the
  // text and not merely set it when empty.
  SetAllColumns(G, {Column(71, 240, 0, 130), Column(71, 241)});
  EXPECT_EQ(SetupColumnDefs(G, 71, GDefs, message), 1);
  EXPECT_EQ(message, "本系统暂未处理地图数据类型");
}

TEST(SchemasTest, BuiltInLayoutIgnoresTheCatalog) {
  TCatalog G;
  std::vector<TColumnDef> GDefs;
  G.Version = test::VersionNamed("SQL2000");
  // Type 98 is refused for SQL2000 when it comes from the catalog, so a result of 0 shows that
  // these columns are not even checked for their types.
  SetAllColumns(G, {Column(3, 98), Column(3, 56)});  // a sql_variant "syscolumns" column
  std::string message;
  EXPECT_EQ(SetupColumnDefs(G, 3, GDefs, message), 0);
  EXPECT_EQ(GDefs.size(), 21u);
  EXPECT_EQ(GDefs[0].Name, "name");
}

// From SQL Server 2012 (boot 706) on, sysrscols ends with colguid: its
// records hold 13 columns and 50 bytes of fixed data. The other layouts and
// the versions up to 661 stay as they were.
TEST(SchemasTest, NewerCatalogsDropTheLastColumnOfSysrscols) {
  const struct {
    std::int32_t Boot;
    std::int32_t ObjectId;
    std::size_t Count;
  } cases[] = {{0, 3, 14}, {655, 3, 14}, {661, 3, 14}, {706, 3, 13}, {782, 3, 13}, {852, 3, 13},
               {869, 3, 13}, {904, 3, 13}, {957, 3, 13}, {1000, 3, 13}, {706, 5, 18}, {904, 41, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Boot) + "/" + std::to_string(c.ObjectId));
    std::vector<TColumnDef> defs, own;
    ASSERT_TRUE(BuiltInColumnDefs(TSqlVersion::Sql2008, c.ObjectId, defs, c.Boot));
    // Without a boot argument the full layout comes back, and it serves as the reference for the
    // call above.
    ASSERT_TRUE(BuiltInColumnDefs(TSqlVersion::Sql2008, c.ObjectId, own));
    ASSERT_EQ(defs.size(), c.Count);
    // The shorter layout must be a prefix of the full one. Dropping dbfragid, which starts at byte
    // 54, leaves fixed data from 4 up to 54, that is 50 bytes, and moves no other column.
    for (std::size_t i = 0; i < defs.size(); ++i) {
      EXPECT_EQ(defs[i].Name, own[i].Name);
      EXPECT_EQ(defs[i].Offset, own[i].Offset);
    }
  }
  std::vector<TColumnDef> defs;
  ASSERT_TRUE(BuiltInColumnDefs(TSqlVersion::Sql2008, 3, defs, 706));
  EXPECT_EQ(defs.back().Name, "colguid");
  EXPECT_EQ(defs.back().Offset, -1);
  // The boot version changes nothing of the 2005 layouts.
  ASSERT_TRUE(BuiltInColumnDefs(TSqlVersion::Sql2005, 13, defs, 706));
  // defs held 13 entries before this call, so 15 also shows that the output is replaced.
  EXPECT_EQ(defs.size(), 15u);
}

}  // namespace
}  // namespace kestrav
