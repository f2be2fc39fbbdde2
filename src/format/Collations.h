// Collations as the catalog stores them (syscolumns.collationid,
// syscolpars.collationid), and the Windows code page of their char,
// varchar and text data.
//
// A collation id holds, in its top byte, the sort order of a SQL collation
// (0 for a Windows collation), in bits 12 to 19 its comparison flags and
// version, and in its low 12 bits the collation's language designator.
#pragma once

#include <cstdint>

namespace kestrav {

// The code page of char/varchar/text data of that collation: one of 437,
// 850, 874, 932, 936, 949, 950, 1250 to 1258; 0 when the collation is not known
// (its text is then read in code page 936).
std::int32_t CollationCodePage(std::int32_t CollationId);

}  // namespace kestrav
