#include "format/Collations.h"

#include <iterator>

namespace kestrav {

namespace {

// SQL collations by sort order (the sort order ids of the server's "SQL
// Collation Name" table: 30-34 SQL_Latin1_General_Cp437_*, 40-44, 49 and
// 55-61 the Cp850 ones, 50-54 and 71-75 code page 1252, ...).
std::int32_t SortOrderCodePage(std::uint32_t sortOrder) {
  if (sortOrder >= 30 && sortOrder <= 34) return 437;
  if ((sortOrder >= 40 && sortOrder <= 44) || sortOrder == 49 || (sortOrder >= 55 && sortOrder <= 61)) return 850;
  if ((sortOrder >= 50 && sortOrder <= 54) || (sortOrder >= 71 && sortOrder <= 75) ||
      (sortOrder >= 183 && sortOrder <= 186))
    return 1252;
  if (sortOrder >= 80 && sortOrder <= 98) return 1250;
  if (sortOrder >= 104 && sortOrder <= 108) return 1251;
  if (sortOrder >= 112 && sortOrder <= 124) return 1253;
  if (sortOrder >= 128 && sortOrder <= 130) return 1254;
  if (sortOrder >= 136 && sortOrder <= 138) return 1255;
  if (sortOrder >= 144 && sortOrder <= 146) return 1256;
  if (sortOrder >= 152 && sortOrder <= 160) return 1257;
  return 0;
}

// Windows collations by language designator. The designators follow the
// Windows locale ids of their languages (0 Arabic 0x401, 3 Chinese_Taiwan
// 0x404, 8 Latin1_General 0x409 ...); those of real files confirm 3, 5, 8,
// 10, 20, 21, 26 and 36.
std::int32_t DesignatorCodePage(std::uint32_t designator) {
  static constexpr std::int32_t kCodePages[] = {
      1256,  // 0  Arabic
      1251,  // 1  Bulgarian
      1252,  // 2  Catalan
      950,   // 3  Chinese_Taiwan_Stroke
      1250,  // 4  Czech
      1252,  // 5  Danish_Norwegian
      1252,  // 6  German
      1253,  // 7  Greek
      1252,  // 8  Latin1_General
      1252,  // 9  Traditional_Spanish
      1252,  // 10 Finnish_Swedish
      1252,  // 11 French
      1255,  // 12 Hebrew
      1250,  // 13 Hungarian
      1252,  // 14 Icelandic
      0, 0, 0, 0, 0,
      1250,  // 20 Romanian
      1251,  // 21 Cyrillic_General
      1250,  // 22 Croatian
      1250,  // 23 Slovak
      1250,  // 24 Albanian
      874,   // 25 Thai
      1254,  // 26 Turkish
      0, 0, 0, 0, 0, 0, 0, 0, 0,
      936,   // 36 Chinese_PRC
  };
  return designator < std::size(kCodePages) ? kCodePages[designator] : 0;
}

}  // namespace

std::int32_t CollationCodePage(std::int32_t CollationId) {
  const auto id = static_cast<std::uint32_t>(CollationId);
  if (id == 0) return 0;
  // A SQL collation's sort order names its code page; one the program does
  // not know falls back on the language designator.
  if (const std::uint32_t sortOrder = id >> 24; sortOrder != 0)
    if (const std::int32_t codePage = SortOrderCodePage(sortOrder); codePage != 0) return codePage;
  return DesignatorCodePage(id & 0xFFF);
}

}  // namespace kestrav
