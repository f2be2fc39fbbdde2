// Collation ids of the catalog and the code pages of their char data.
#include "format/Collations.h"

#include <gtest/gtest.h>

namespace kestrav {
namespace {

TEST(CollationsTest, CodePageOfEachCollation) {
  const struct {
    const char* Name;
    std::int32_t Id;
    std::int32_t CodePage;
  } cases[] = {
      {"SQL_Latin1_General_CP1_CI_AS", 872468488, 1252},
      {"SQL_Latin1_General_CP1_CS_AS (sort order 51)", (51 << 24) | 0xD008, 1252},
      {"a SQL collation of code page 1251 (sort order 106)", (106 << 24) | 0xD008, 1251},
      {"a SQL collation of code page 1250 (sort order 82)", (82 << 24) | 0xD008, 1250},
      {"a SQL collation of code page 1253 (sort order 114)", (114 << 24) | 0xD008, 1253},
      {"a sort order not known falls back on the designator", (250 << 24) | 0xD024, 936},
      {"SQL_Latin1_General_CP437_BIN (sort order 30)", (30 << 24) | 0xD008, 437},
      {"SQL_Latin1_General_CP437_CI_AS (sort order 32)", (32 << 24) | 0xD008, 437},
      {"SQL_Latin1_General_CP850_BIN (sort order 40)", (40 << 24) | 0xD008, 850},
      {"SQL_Latin1_General_CP850_CI_AS (sort order 42)", (42 << 24) | 0xD008, 850},
      {"SQL_1xCompat_CP850_CI_AS (sort order 49)", (49 << 24) | 0xD008, 850},
      {"SQL_Scandinavian_Cp850_CI_AS (sort order 60)", (60 << 24) | 0xD008, 850},
      {"Latin1_General_CI_AS as a sort order (72)", (72 << 24) | 0xD008, 1252},
      {"Latin1_General_CI_AS", 53256, 1252},
      {"Latin1_General, other comparison flags", 61448, 1252},
      {"Latin1_General, binary", 4104, 1252},
      {"Danish_Norwegian_CI_AS", 53253, 1252},
      {"Finnish_Swedish_CI_AS", 53258, 1252},
      {"Chinese_PRC_CI_AS", 53284, 936},
      {"Chinese_PRC, other flags", 20516, 936},
      {"Chinese_Taiwan_Stroke_CI_AS", 53251, 950},
      {"Cyrillic_General_CI_AS", 53269, 1251},
      {"Greek_CI_AS", 53255, 1253},
      {"Romanian_CI_AS", 53268, 1250},
      {"Turkish_CI_AS", 53274, 1254},
      {"Thai_CI_AS", 53273, 874},
      {"none (numbers and binary columns)", 0, 0},
      {"NULL in the catalog", -10, 0},
      {"a designator not known", 0xD0FF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CollationCodePage(c.Id), c.CodePage) << c.Name;
}

}  // namespace
}  // namespace kestrav
