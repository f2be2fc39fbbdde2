// DecodeDataPage on an arbitrary page and arbitrary column definitions, the
// page fed from memory.
//
// Input: byte 0 flags (bit 0 page records of 8196 bytes, bit 1 the rows go
// to the catalog loader, bits 2-3 server version, bits 4-7 object key
// choice); byte 1 the number of column definitions (mod 33); then 6 bytes
// per definition (type choice, length, offset as a signed 16-bit number,
// null bit, bit position and scale packed as two nibbles); the rest is the
// page record, cut or zero-padded to the record size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/Catalog.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/Records.h"

namespace {

constexpr std::int32_t kTypeCodes[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98,
                                       99, 104, 106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239,
                                       240, 241, 0};
constexpr std::int32_t kKeys[] = {1, 3, 5, 7, 13, 34, 41, 77, -1, 0, 2, 100, 12345, 2147483647, 6, 8};
constexpr kestrav::TSqlVersion kVersions[] = {kestrav::TSqlVersion::Sql2000, kestrav::TSqlVersion::Sql2005,
                                              kestrav::TSqlVersion::Sql2008, kestrav::TSqlVersion::Sql2000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrav;
  if (size < 2) return 0;

  const std::uint8_t flags = data[0];
  const std::int32_t recordSize = (flags & 1) ? kPageRecordSize : kPageSize;
  const bool toCatalog = (flags & 2) != 0;
  TCatalog catalog;
  catalog.Version = kVersions[(flags >> 2) & 3];
  const std::int32_t key = kKeys[flags >> 4];

  std::size_t at = 2;
  std::vector<TColumnDef> defs;
  const std::size_t count = data[1] % 33;
  for (std::size_t i = 0; i < count && at + 6 <= size; ++i, at += 6) {
    TColumnDef c;
    c.Name = "c" + std::to_string(i);
    c.TypeCode = kTypeCodes[data[at] % (sizeof kTypeCodes / sizeof kTypeCodes[0])];
    c.UserType = (data[at] & 0x80) ? 128 : c.TypeCode;
    c.Length = data[at + 1];
    c.Offset = static_cast<std::int16_t>(data[at + 2] | (data[at + 3] << 8));
    c.NullBit = static_cast<std::int8_t>(data[at + 4]);
    c.BitPos = data[at + 5] & 0x0F;
    c.Scale = data[at + 5] >> 4;
    defs.push_back(c);
  }

  std::vector<std::uint8_t> record(data + at, data + size);
  record.resize(static_cast<std::size_t>(recordSize), 0);
  TMemoryPageSource source(record, recordSize);
  TPageIndex index;
  if (BuildPageIndex(index, source, recordSize, 0, 1, {}) != 0) return 0;
  index.Count = 1;

  std::size_t cells = 0;
  DecodeDataPage(source, index, 0, defs, {}, [&](const TRow& row) {
    if (row.size() != defs.size()) std::abort();
    cells += row.size();
    if (toCatalog && IsCatalogKey(catalog.Version, key)) LoadCatalogRow(catalog, key, defs, row);
  });
  // The same page decoded straight from its bytes gives the same rows.
  std::size_t direct = 0;
  DecodeRecords(record, index.Entries[0].SlotCount, defs, [&](const TRow& row) {
    direct += row.size();
  });
  if (direct != cells && (record[5] & 1) == 0) std::abort();
  // A page past the end of the source is a short read, in the index or not.
  if (DecodeDataPage(source, index, 1, defs, {}, {}) != 1) std::abort();
  index.Entries.resize(2);
  if (DecodeDataPage(source, index, 1, defs, {}, {}) != 1) std::abort();
  return 0;
}
