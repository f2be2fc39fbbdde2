// Collations as the catalog stores them (syscolumns.collationid,
// syscolpars.collationid): the Windows code page of their char, varchar and
// text data, and their names.
//
// A collation id holds, in its top byte, the sort order of a SQL collation
// (0 for a Windows collation); in bits 0 to 6 the collation's designator
// (its family: Latin1_General, Chinese_PRC, ...), bit 7 for _UTF8, bit 8
// for _SC, bit 11 for _BIN2; in bits 12 to 15 the flags ignore case, ignore
// accents, ignore kana type, ignore width (all clear for a binary
// collation); bit 16 for _BIN, and from bit 17 the version of the
// designator's rules (0 the first, 1 _90, 2 _100, 3 _140, which sets bit 8
// itself and bit 9 unless it is _VSS).
#pragma once

#include <cstdint>
#include <string>

namespace kestrav {

// The code page of char/varchar/text data of that collation: one of 437,
// 850, 874, 932, 936, 949, 950, 1250 to 1258, or 65001 for a _UTF8
// collation; 0 when the collation is not known, or has no code page (a
// Unicode-only designator, which char data cannot use).
std::int32_t CollationCodePage(std::int32_t CollationId);

// The collation's name as the server writes it ("Chinese_PRC_CI_AS",
// "Latin1_General_100_BIN2", "SQL_Latin1_General_CP1_CI_AS"); "" when it
// cannot be told from the id (a designator or sort order not known).
std::string CollationName(std::int32_t CollationId);

}  // namespace kestrav
