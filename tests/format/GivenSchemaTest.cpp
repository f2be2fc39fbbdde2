// Columns given as CREATE TABLE text: the record layout the server gives
// them (sizes of the types as the server documents them: int 4 bytes,
// decimal(10,2) 9, datetime2(3) 7, nchar(n) 2n, bit columns sharing a
// byte), and a clear error for every kind of bad input.
#include "format/GivenSchema.h"

#include <gtest/gtest.h>

#include "format/TypeCodes.h"

namespace kestrav {
namespace {

// What one column must come out as. A positive Offset is a byte position in the fixed part of the
// record; a negative one numbers the variable-length columns, so c, f and q expect -1, -2 and -3.
// BitPos is above 0 only for a bit column that shares its byte with an earlier one.
struct TExpectedColumn {
  const char* Name;
  std::int32_t TypeCode;
  std::int32_t Length, Precision, Scale, Offset, BitPos, NullBit;
  bool NotNull;
};

// Each fixed offset depends on the widths before it, so one wrong size shifts the columns that
// follow. Column a fills bytes 4 to 7, b and d share byte 8, e starts at 9 and its 9 bytes put g
// at 18. The variable-length c and f take no fixed space in between, but still use up a null bit
// each.
TEST(GivenSchemaTest, ColumnsAreLaidOutInTheOrderGiven) {
  const TGivenSchema s = ParseGivenSchema(
      "a int NOT NULL, b bit, c varchar(10), d BIT null, e decimal(10,2), f nvarchar(max), g char(3), "
      "h datetime2(3), [order id] nchar(10), \"x\"\"y\" float(24), z numeric, t time, o datetimeoffset(0), "
      "u uniqueidentifier, m money, w float, q text",
      TSqlVersion::Sql2008, 53256);
  // The streamed message reads Error only when the assertion fails, which is when Error holds a
  // value.
  ASSERT_FALSE(s.Error) << static_cast<int>(s.Error->Problem) << " " << s.Error->Word;
  // Types written without a size show their defaults here: numeric becomes 18,0, time gets scale 7
  // and float gets precision 53. Length is in bytes, so nchar(10) expects 20, and float(24) is
  // expected as the 4-byte Real.
  const std::vector<TExpectedColumn> expected = {
      {"a", TypeCode::Int, 4, 0, 0, 4, 0, 1, true},
      {"b", TypeCode::Bit, 1, 0, 0, 8, 0, 2, false},
      {"c", TypeCode::VarChar, 10, 0, 0, -1, 0, 3, false},
      {"d", TypeCode::Bit, 1, 0, 0, 8, 1, 4, false},
      {"e", TypeCode::Decimal, 9, 10, 2, 9, 0, 5, false},
      {"f", TypeCode::NVarChar, -1, 0, 0, -2, 0, 6, false},
      {"g", TypeCode::Char, 3, 0, 0, 18, 0, 7, false},
      {"h", TypeCode::DateTime2, 7, 0, 3, 21, 0, 8, false},
      {"order id", TypeCode::NChar, 20, 0, 0, 28, 0, 9, false},
      {"x\"y", TypeCode::Real, 4, 24, 0, 48, 0, 10, false},
      {"z", TypeCode::Numeric, 9, 18, 0, 52, 0, 11, false},
      {"t", TypeCode::Time, 5, 0, 7, 61, 0, 12, false},
      {"o", TypeCode::DateTimeOffset, 8, 0, 0, 66, 0, 13, false},
      {"u", TypeCode::UniqueIdentifier, 16, 0, 0, 74, 0, 14, false},
      {"m", TypeCode::Money, 8, 0, 0, 90, 0, 15, false},
      {"w", TypeCode::Float, 8, 53, 0, 98, 0, 16, false},
      {"q", TypeCode::Text, 16, 0, 0, -3, 0, 17, false},
  };
  // Must stop the test on a mismatch, because the loop indexes Columns by the positions of
  // expected.
  ASSERT_EQ(s.Columns.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TColumnDef& d = s.Columns[i];
    const TExpectedColumn& e = expected[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(d.Name, e.Name);
    EXPECT_EQ(d.TypeCode, e.TypeCode);
    EXPECT_EQ(d.Length, e.Length);
    EXPECT_EQ(d.Precision, e.Precision);
    EXPECT_EQ(d.Scale, e.Scale);
    EXPECT_EQ(d.Offset, e.Offset);
    EXPECT_EQ(d.BitPos, e.BitPos);
    EXPECT_EQ(d.NullBit, e.NullBit);
    EXPECT_EQ(d.ColumnId, static_cast<std::int32_t>(i + 1));
    // The lowest bit of TypeStat carries NOT NULL; a column with NULL or with neither word leaves
    // it clear.
    EXPECT_EQ((d.TypeStat & 1) != 0, e.NotNull);
    const bool character = e.TypeCode == TypeCode::VarChar || e.TypeCode == TypeCode::NVarChar ||
                           e.TypeCode == TypeCode::Char || e.TypeCode == TypeCode::NChar || e.TypeCode == TypeCode::Text;
    // The collation passed to the parser belongs on character columns alone; the others must keep
    // 0.
    EXPECT_EQ(d.CollationId, character ? 53256 : 0);
  }
}

// A byte holds eight bit columns, so b1 to b8 use bits 0 to 7 of byte 4 and b9 opens byte 5 at bit
// 0. The int after them shows that the second byte is counted in full, since it starts at 6.
TEST(GivenSchemaTest, NineBitColumnsTakeTwoBytes) {
  std::string text;
  for (int i = 1; i <= 9; ++i) text += (i > 1 ? ", b" : "b") + std::to_string(i) + " bit";
  text += ", n int";
  const TGivenSchema s = ParseGivenSchema(text, TSqlVersion::Sql2000, 0);
  ASSERT_FALSE(s.Error);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.Columns[static_cast<std::size_t>(i)].Offset, 4);
    EXPECT_EQ(s.Columns[static_cast<std::size_t>(i)].BitPos, i);
  }
  EXPECT_EQ(s.Columns[8].Offset, 5);
  EXPECT_EQ(s.Columns[8].BitPos, 0);
  EXPECT_EQ(s.Columns[9].Offset, 6);
}

// One bad text and the error it must give. Column counts from 1 and is 0 when the fault lies with
// the text as a whole, as for empty text or a row that is too long.
struct TBadCase {
  const char* Text;
  TSqlVersion Version;
  TSchemaProblem Problem;
  std::int32_t Column;
  const char* Word;
  // For a size or scale out of range these are the allowed limits: decimal(5,6) gives 0 and 5, as
  // the scale may not exceed the precision. For RowTooLong, Low is the row's size and High the
  // limit. Problems without a range leave both at 0.
  std::int64_t Low, High;
};

TEST(GivenSchemaTest, BadTextIsRefusedNamingTheColumnAndTheFault) {
  using P = TSchemaProblem;
  const auto v8 = TSqlVersion::Sql2008;
  // One character over the limit of 128. Both strings must outlive cases, which keeps only the
  // pointers from c_str.
  const std::string longName(129, 'n');
  const std::string longText = longName + " int";
  // The 8107 of the RowTooLong case is 8000 + 100 bytes of data, 4 of record header, 2 for the
  // column count and 1 for the null bitmap.
  const TBadCase cases[] = {
      {"", v8, P::Empty, 0, "", 0, 0},
      {"   ", v8, P::Empty, 0, "", 0, 0},
      {"id", v8, P::TypeMissing, 1, "id", 0, 0},
      {"id int, name", v8, P::TypeMissing, 2, "name", 0, 0},
      {"id int, name (10)", v8, P::TypeMissing, 2, "name", 0, 0},
      {"id integer", v8, P::UnknownType, 1, "integer", 0, 0},
      {"id int, x sql_variant", v8, P::UnknownType, 2, "sql_variant", 0, 0},
      {"id int(4)", v8, P::SizeNotAllowed, 1, "int", 0, 0},
      {"name varchar(0)", v8, P::SizeInvalid, 1, "0", 1, 8000},
      {"name varchar(8001)", v8, P::SizeInvalid, 1, "8001", 1, 8000},
      {"name nvarchar(4001)", v8, P::SizeInvalid, 1, "4001", 1, 4000},
      {"name varchar(-1)", v8, P::SizeInvalid, 1, "-1", 1, 8000},
      {"name varchar(ten)", v8, P::SizeInvalid, 1, "ten", 1, 8000},
      {"name char()", v8, P::SizeInvalid, 1, "()", 1, 8000},
      {"name char(99999999999)", v8, P::SizeInvalid, 1, "99999999999", 1, 8000},
      {"name char(max)", v8, P::MaxNotAllowed, 1, "char", 0, 0},
      {"p decimal(39,2)", v8, P::SizeInvalid, 1, "39", 1, 38},
      {"p decimal(0)", v8, P::SizeInvalid, 1, "0", 1, 38},
      {"p decimal(10.5)", v8, P::SizeInvalid, 1, "10.5", 1, 38},
      {"p decimal(5,6)", v8, P::ScaleInvalid, 1, "6", 0, 5},
      {"t time(8)", v8, P::SizeInvalid, 1, "8", 0, 7},
      {"f float(54)", v8, P::SizeInvalid, 1, "54", 1, 53},
      {"d date", TSqlVersion::Sql2005, P::TypeNotInVersion, 1, "date", 0, 0},
      {"id int, t datetime2", TSqlVersion::Sql2000, P::TypeNotInVersion, 2, "datetime2", 0, 0},
      {"v varchar(max)", TSqlVersion::Sql2000, P::TypeNotInVersion, 1, "varchar(max)", 0, 0},
      {"id int primary key", v8, P::Unexpected, 1, "primary", 0, 0},
      {"id int not", v8, P::Unexpected, 1, "NOT", 0, 0},
      {"id int not nothing", v8, P::Unexpected, 1, "nothing", 0, 0},
      {"id int; drop table t", v8, P::Unexpected, 1, ";", 0, 0},
      {"id int, , x int", v8, P::NameMissing, 2, ",", 0, 0},
      {"id int,", v8, P::NameMissing, 2, "", 0, 0},
      {"(id int)", v8, P::NameMissing, 1, "(", 0, 0},
      {"[] int", v8, P::NameMissing, 1, "", 0, 0},
      {"[id int", v8, P::Unclosed, 1, "[", 0, 0},
      {"id int, \"x bit", v8, P::Unclosed, 2, "\"", 0, 0},
      {"name varchar(10", v8, P::Unclosed, 1, "(", 0, 0},
      {"id int, ID bigint", v8, P::DuplicateName, 2, "ID", 0, 0},
      {"c char(8000), d char(100)", v8, P::RowTooLong, 0, "", 8107, 8060},
      {longText.c_str(), v8, P::NameTooLong, 1, longName.c_str(), 0, 128},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TGivenSchema s = ParseGivenSchema(c.Text, c.Version, 0);
    // Error is read through below, so an empty one has to end the test here.
    ASSERT_TRUE(s.Error.has_value());
    // Columns parsed before the fault must not be handed out: "id int, name" gives none, although
    // id is valid.
    EXPECT_TRUE(s.Columns.empty());
    EXPECT_EQ(s.Error->Problem, c.Problem);
    EXPECT_EQ(s.Error->Column, c.Column);
    EXPECT_EQ(s.Error->Word, c.Word);
    EXPECT_EQ(s.Error->Low, c.Low);
    EXPECT_EQ(s.Error->High, c.High);
  }
}

TEST(GivenSchemaTest, AtMost1024Columns) {
  std::string text;
  for (int i = 1; i <= 1024; ++i) text += (i > 1 ? ", c" : "c") + std::to_string(i) + " bit";
  // Exactly 1024 columns must still pass, so that the refusal below is due to the one column
  // added.
  EXPECT_FALSE(ParseGivenSchema(text, TSqlVersion::Sql2008, 0).Error);
  const TGivenSchema over = ParseGivenSchema(text + ", c1025 bit", TSqlVersion::Sql2008, 0);
  ASSERT_TRUE(over.Error.has_value());
  EXPECT_EQ(over.Error->Problem, TSchemaProblem::TooManyColumns);
  EXPECT_EQ(over.Error->High, 1024);
}

}  // namespace
}  // namespace kestrav
