/*
 * Turns a numeric SQL Server collation id into the code page of its non-Unicode text and into the
 * collation's name, working only from two constant tables and the bits of the id. The top byte
 * decides the path: when it is nonzero it is a sort order, looked up in the table of SQL
 * collations; when it is zero the low seven bits pick a Windows designator, and the bits between
 * add the version and the sensitivity suffixes. The two public functions decode the id separately
 * and differ on unknown sort orders, so an id may have a code page and yet no name. Nothing here
 * keeps state.
 */
#include "format/Collations.h"

#include <iterator>

namespace kestrav {

namespace {

// One SQL collation, found by the top byte of a collation id. The order of the rows carries no
// meaning, because FindSortOrder compares ids rather than indexing, so gaps in the numbering need
// no filler rows.
struct TSortOrder {
  std::uint8_t Id;
  // Sixteen signed bits hold each code page listed in the tables, but not 65001; UTF-8 is
  // therefore never a table value and comes from a bit of the id instead.
  std::int16_t CodePage;
  // Must not be nullptr, since CollationName builds a std::string straight from it.
  const char* Name;  // "" where the name is not certain
};

// SQL collations by sort order (the server's "SQL collation name" table).
constexpr TSortOrder kSortOrders[] = {
    {30, 437, "SQL_Latin1_General_CP437_BIN"},
    {31, 437, "SQL_Latin1_General_CP437_CS_AS"},
    {32, 437, "SQL_Latin1_General_CP437_CI_AS"},
    {33, 437, "SQL_Latin1_General_Pref_CP437_CI_AS"},
    {34, 437, "SQL_Latin1_General_CP437_CI_AI"},
    {40, 850, "SQL_Latin1_General_CP850_BIN"},
    {41, 850, "SQL_Latin1_General_CP850_CS_AS"},
    {42, 850, "SQL_Latin1_General_CP850_CI_AS"},
    {43, 850, "SQL_Latin1_General_Pref_CP850_CI_AS"},
    {44, 850, "SQL_Latin1_General_CP850_CI_AI"},
    {49, 850, "SQL_1xCompat_CP850_CI_AS"},
    {50, 1252, ""},
    {51, 1252, "SQL_Latin1_General_CP1_CS_AS"},
    {52, 1252, "SQL_Latin1_General_CP1_CI_AS"},
    {53, 1252, "SQL_Latin1_General_Pref_CP1_CI_AS"},
    {54, 1252, "SQL_Latin1_General_CP1_CI_AI"},
    {55, 850, "SQL_AltDiction_CP850_CS_AS"},
    {56, 850, "SQL_AltDiction_Pref_CP850_CI_AS"},
    {57, 850, "SQL_AltDiction_CP850_CI_AI"},
    {58, 850, "SQL_Scandinavian_Pref_CP850_CI_AS"},
    {59, 850, "SQL_Scandinavian_CP850_CS_AS"},
    {60, 850, "SQL_Scandinavian_CP850_CI_AS"},
    {61, 850, "SQL_AltDiction_CP850_CI_AS"},
    {71, 1252, ""}, {72, 1252, ""}, {73, 1252, ""}, {74, 1252, ""}, {75, 1252, ""},
    {80, 1250, ""},
    {81, 1250, "SQL_Latin1_General_CP1250_CS_AS"},
    {82, 1250, "SQL_Latin1_General_CP1250_CI_AS"},
    {83, 1250, ""}, {84, 1250, ""}, {85, 1250, ""}, {86, 1250, ""}, {87, 1250, ""}, {88, 1250, ""},
    {89, 1250, ""}, {90, 1250, ""}, {91, 1250, ""}, {92, 1250, ""}, {93, 1250, ""}, {94, 1250, ""},
    {95, 1250, ""}, {96, 1250, ""}, {97, 1250, ""}, {98, 1250, ""},
    {104, 1251, ""},
    {105, 1251, "SQL_Latin1_General_CP1251_CS_AS"},
    {106, 1251, "SQL_Latin1_General_CP1251_CI_AS"},
    {107, 1251, ""}, {108, 1251, ""},
    {112, 1253, ""},
    {113, 1253, "SQL_Latin1_General_CP1253_CS_AS"},
    {114, 1253, "SQL_Latin1_General_CP1253_CI_AS"},
    {120, 1253, ""}, {121, 1253, ""}, {122, 1253, ""}, {124, 1253, "SQL_Latin1_General_CP1253_CI_AI"},
    {128, 1254, ""},
    {129, 1254, "SQL_Latin1_General_CP1254_CS_AS"},
    {130, 1254, "SQL_Latin1_General_CP1254_CI_AS"},
    {136, 1255, ""},
    {137, 1255, "SQL_Latin1_General_CP1255_CS_AS"},
    {138, 1255, "SQL_Latin1_General_CP1255_CI_AS"},
    {144, 1256, ""},
    {145, 1256, "SQL_Latin1_General_CP1256_CS_AS"},
    {146, 1256, "SQL_Latin1_General_CP1256_CI_AS"},
    {152, 1257, ""},
    {153, 1257, "SQL_Latin1_General_CP1257_CS_AS"},
    {154, 1257, "SQL_Latin1_General_CP1257_CI_AS"},
    {155, 1257, ""}, {156, 1257, ""}, {157, 1257, ""}, {158, 1257, ""}, {159, 1257, ""}, {160, 1257, ""},
    {183, 1252, "SQL_Danish_Pref_CP1_CI_AS"},
    {184, 1252, "SQL_SwedishPhone_Pref_CP1_CI_AS"},
    {185, 1252, "SQL_SwedishStd_Pref_CP1_CI_AS"},
    {186, 1252, "SQL_Icelandic_Pref_CP1_CI_AS"},
    // The sort orders of the double-byte code pages and Thai.
    {192, 932, ""}, {193, 932, ""}, {194, 949, ""}, {195, 949, ""}, {196, 950, ""}, {197, 950, ""},
    {198, 936, ""}, {199, 936, ""}, {200, 932, ""}, {201, 949, ""}, {202, 950, ""}, {203, 936, ""},
    {204, 874, ""}, {205, 874, ""}, {206, 874, ""},
    // The EBCDIC-ordered collations of code page 1252.
    {210, 1252, ""}, {211, 1252, ""}, {212, 1252, ""}, {213, 1252, ""}, {214, 1252, ""}, {215, 1252, ""},
    {216, 1252, ""}, {217, 1252, ""},
};

// Scans the table from the start and returns the first match, or nullptr for a number not listed.
// The pointer leads into the constant table, so it stays valid and the caller owns nothing.
// Callers pass id >> 24, which is at most 255 and so fits the range of Id.
const TSortOrder* FindSortOrder(std::uint32_t id) {
  for (const TSortOrder& s : kSortOrders)
    if (s.Id == id) return &s;
  return nullptr;
}

// One Windows collation family. Its number is its index in kDesignators, so inserting or removing
// a row shifts every later family; an unknown number needs a placeholder row to hold its place.
struct TDesignator {
  const char* Name;  // nullptr: a designator not known
  std::int16_t CodePage;  // 0: Unicode only
};

// Windows collations by designator (bits 0 to 6 of the id). The numbers
// follow the server's list of collation families; 48 to 52 and 62 are the
// _90 versions of the Japanese and Chinese families, which carry numbers
// of their own. Code pages: the server's table of Windows collation
// designators.
constexpr TDesignator kDesignators[] = {
    {nullptr, 0},                            // 0
    {"Arabic", 1256},                        // 1
    {"Dari", 1256},                          // 2
    {"Chinese_Taiwan_Stroke", 950},          // 3
    {"Czech", 1250},                         // 4
    {"Danish_Norwegian", 1252},              // 5
    {"Yakut", 1251},                         // 6
    {"Greek", 1253},                         // 7
    {"Latin1_General", 1252},                // 8
    {"Traditional_Spanish", 1252},           // 9
    {"Finnish_Swedish", 1252},               // 10
    {"French", 1252},                        // 11
    {"Hebrew", 1255},                        // 12
    {"Hungarian", 1250},                     // 13
    {"Icelandic", 1252},                     // 14
    {"Corsican", 1252},                      // 15
    {"Japanese", 932},                       // 16
    {"Korean_Wansung", 949},                 // 17
    {"Maori", 1252},                         // 18
    {"Polish", 1250},                        // 19
    {"Romanian", 1250},                      // 20
    {"Cyrillic_General", 1251},              // 21
    {"Croatian", 1250},                      // 22
    {"Slovak", 1250},                        // 23
    {"Albanian", 1250},                      // 24
    {"Thai", 874},                           // 25
    {"Turkish", 1254},                       // 26
    {"Ukrainian", 1251},                     // 27
    {"Slovenian", 1250},                     // 28
    {"Estonian", 1257},                      // 29
    {"Latvian", 1257},                       // 30
    {"Lithuanian", 1257},                    // 31
    {"Vietnamese", 1258},                    // 32
    {nullptr, 0}, {nullptr, 0}, {nullptr, 0},  // 33-35
    {"Chinese_PRC", 936},                    // 36
    {"Uighur", 1256},                        // 37
    {"Breton", 1252},                        // 38
    {nullptr, 0},                            // 39
    {"Modern_Spanish", 1252},                // 40
    {"German_PhoneBook", 1252},              // 41
    {"Hungarian_Technical", 1250},           // 42
    {"Japanese_Unicode", 932},               // 43
    {nullptr, 0},                            // 44
    {"Georgian_Modern_Sort", 1252},          // 45
    {"Chinese_PRC_Stroke", 936},             // 46
    {"Chinese_Taiwan_Bopomofo", 950},        // 47
    {"Japanese", 932},                       // 48 (_90)
    {"Chinese_PRC", 936},                    // 49 (_90)
    {"Chinese_PRC_Stroke", 936},             // 50 (_90)
    {"Chinese_Taiwan_Bopomofo", 950},        // 51 (_90)
    {"Chinese_Taiwan_Stroke", 950},          // 52 (_90)
    {"Indic_General", 0},                    // 53
    {nullptr, 0},                            // 54
    {"Kazakh", 1251},                        // 55
    {"Uzbek_Latin", 1254},                   // 56
    {"Tatar", 1251},                         // 57
    {"Macedonian_FYROM", 1251},              // 58
    {"Syriac", 0},                           // 59
    {"Divehi", 0},                           // 60
    {nullptr, 0},                            // 61
    {"Chinese_Hong_Kong_Stroke", 950},       // 62 (_90)
    {"Mohawk", 1252},                        // 63
    {"Korean", 949},                         // 64
    {"Chinese_Traditional_Stroke_Count", 950},   // 65
    {"Chinese_Traditional_Bopomofo", 950},   // 66
    {"Chinese_Simplified_Pinyin", 936},      // 67
    {"Chinese_Simplified_Stroke_Order", 936},    // 68
    {"Chinese_Traditional_Pinyin", 950},     // 69
    {"Chinese_Traditional_Stroke_Order", 950},   // 70
    {"Danish_Greenlandic", 1252},            // 71
    {"Japanese_XJIS", 932},                  // 72
    {"Japanese_Bushu_Kakusu", 932},          // 73
    {"Norwegian", 1252},                     // 74
    {"Romansh", 1252},                       // 75
    {"Serbian_Latin", 1250},                 // 76
    {"Serbian_Cyrillic", 1251},              // 77
    {"Bosnian_Latin", 1250},                 // 78
    {"Bosnian_Cyrillic", 1251},              // 79
    {"Urdu", 1256},                          // 80
    {"Persian", 1256},                       // 81
    {"Mapudungan", 1252},                    // 82
    {"Upper_Sorbian", 1252},                 // 83
    {"Bashkir", 1251},                       // 84
    {"Maltese", 0},                          // 85
    {"Sami_Norway", 1252},                   // 86
    {"Sami_Sweden_Finland", 1252},           // 87
    {"Turkmen", 1250},                       // 88
    {"Bengali", 0},                          // 89
    {"Assamese", 0},                         // 90
    {"Pashto", 0},                           // 91
    {"Tibetan", 0},                          // 92
    {"Welsh", 1252},                         // 93
    {"Khmer", 0},                            // 94
    {"Lao", 0},                              // 95
    {"Frisian", 1252},                       // 96
    {"Tamazight", 1252},                     // 97
    {"Nepali", 0},                           // 98
    {"Azeri_Latin", 1254},                   // 99
    {"Azeri_Cyrillic", 1251},                // 100
};

// Masks for the flag bits of a collation id. Around them lie the designator in bits 0 to 6, the
// version in bits 17 to 23 and the sort order in bits 24 to 31. kNotVss works in reverse: the _VSS
// suffix is written when the bit is clear.
constexpr std::uint32_t kUtf8 = 0x80, kSupplementary = 0x100, kNotVss = 0x200, kBin2 = 0x800;
// These four also name what is ignored, so a clear bit means sensitive. Together, case, kana and
// width give 0xD000, the flags of a plain _CI_AS collation.
constexpr std::uint32_t kIgnoreCase = 0x1000, kIgnoreAccent = 0x2000, kIgnoreKana = 0x4000,
                        kIgnoreWidth = 0x8000, kBin = 0x10000;

// Takes the whole id and masks out the designator itself, so callers need not strip the flags
// first.
const TDesignator* FindDesignator(std::uint32_t id) {
  const std::uint32_t d = id & 0x7F;
  // Seven bits reach 127 while the table ends at 100, so the size test has to come before the
  // element is read. Placeholder rows count as unknown too.
  if (d >= std::size(kDesignators) || kDesignators[d].Name == nullptr) return nullptr;
  return &kDesignators[d];
}

}  // namespace

// Gives 0 for id 0, for an unknown designator and for a family that is Unicode only, so a caller
// cannot tell these apart by the result. Example: 0x3400D008 has top byte 0x34 = 52, which the
// sort order table maps to 1252.
std::int32_t CollationCodePage(std::int32_t CollationId) {
  // A sort order of 128 or more makes the signed id negative. Unsigned, the shift by 24 brings in
  // zeros and leaves the plain sort order, for example 192 instead of a negative number.
  const auto id = static_cast<std::uint32_t>(CollationId);
  if (id == 0) return 0;
  // A SQL collation's sort order names its code page; one not known falls
  // back on the designator, which a SQL collation carries too.
  if (const std::uint32_t sortOrder = id >> 24; sortOrder != 0)
    if (const TSortOrder* s = FindSortOrder(sortOrder)) return s->CodePage;
  const TDesignator* d = FindDesignator(id);
  if (!d) return 0;
  // The UTF-8 bit overrides the family's own code page, so even a Unicode-only family, listed with
  // 0, yields 65001 when the bit is set.
  return (id & kUtf8) ? 65001 : d->CodePage;
}

// Returns "" whenever the name cannot be given with certainty. Example: 0x0000D008 has no sort
// order, designator 8 and version 0; case, kana and width are ignored and accent is not, which
// gives "Latin1_General_CI_AS".
std::string CollationName(std::int32_t CollationId) {
  const auto id = static_cast<std::uint32_t>(CollationId);
  if (id == 0) return "";
  if (const std::uint32_t sortOrder = id >> 24; sortOrder != 0) {
    const TSortOrder* s = FindSortOrder(sortOrder);
    // Unlike CollationCodePage, an unknown sort order does not fall back on the designator here:
    // that would give a Windows name to a SQL collation. A listed sort order may still return ""
    // when its row has no name.
    return s ? s->Name : "";
  }
  const TDesignator* d = FindDesignator(id);
  if (!d) return "";
  // The sort order is known to be zero at this point, so the shift leaves only the seven version
  // bits.
  const std::uint32_t version = id >> 17;
  const std::uint32_t designator = id & 0x7F;
  // The _90 Japanese and Chinese families have designators of their own,
  // always of version 1.
  const bool ownNinety = (designator >= 48 && designator <= 52) || designator == 62;
  // Besides refusing unknown versions, the limit of 3 keeps the index into the four entries of
  // kVersions in range. Example: 0x2D030 is designator 48 with version 1 and becomes
  // "Japanese_90_CI_AS"; the same designator with version 0 gives "".
  if (version > 3 || (ownNinety && version != 1)) return "";
  static constexpr const char* kVersions[] = {"", "_90", "_100", "_140"};
  std::string name = std::string(d->Name) + kVersions[version];
  // Binary collations compare code values, so they take no case, accent, kana or width suffix. If
  // both binary bits are set, _BIN wins.
  if (id & kBin) {
    name += "_BIN";
  } else if (id & kBin2) {
    name += "_BIN2";
  } else {
    name += (id & kIgnoreCase) ? "_CI" : "_CS";
    name += (id & kIgnoreAccent) ? "_AI" : "_AS";
    // Kana and width appear in a name only when the collation is sensitive to them; ignoring them
    // adds nothing. So 0x1008, with both bits clear, ends in "_CI_AS_KS_WS".
    if (!(id & kIgnoreKana)) name += "_KS";
    if (!(id & kIgnoreWidth)) name += "_WS";
    // Version 3 names never carry _SC, whatever the supplementary bit says, and the variation
    // selector bit is looked at for this version alone.
    if (version == 3) {
      if (!(id & kNotVss)) name += "_VSS";
    } else if (id & kSupplementary) {
      name += "_SC";
    }
  }
  // Stands outside the branches above because binary collations can be UTF-8 too, and the suffix
  // comes last: 0x40888 gives "Latin1_General_100_BIN2_UTF8".
  if (id & kUtf8) name += "_UTF8";
  return name;
}

}  // namespace kestrav
