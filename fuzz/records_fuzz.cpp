// DecodeDataPage on an arbitrary page and arbitrary column definitions.
//
// Input: byte 0 flags (bit 0 page records of 8196 bytes, bit 1 catalog
// loading, bits 2-3 server version, bits 4-7 object key choice); byte 1 the
// number of column definitions (mod 33); then 6 bytes per definition (type
// choice, length, offset as a signed 16-bit number, null bit, bit position
// and scale packed as two nibbles); the rest is the page record, cut or
// zero-padded to the record size. The page is written to a temporary file
// that serves as the data file stream.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/PageIndex.h"
#include "format/Records.h"
#include "format/Unitfunc.h"
#include "platform/FileStream.h"

namespace {

constexpr std::int32_t kTypeCodes[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98,
                                       99, 104, 106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239,
                                       240, 241, 0};
constexpr std::int32_t kKeys[] = {1, 3, 5, 7, 13, 34, 41, 77, -1, 0, 2, 100, 12345, 2147483647, 6, 8};
const char* const kVersions[] = {"SQL2000", "SQL2005", "SQL2008", "SQL7"};

const std::string& ScratchDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/records_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string d = made ? made : "/tmp";
    // The page log line goes to this folder, not to the user's home.
    setenv("KESTRAV_LOG_ROOT", d.c_str(), 1);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrav;
  if (size < 2) return 0;
  const std::string path = ScratchDir() + "/page.dat";

  Unitfunc G;
  const std::uint8_t flags = data[0];
  G.PageRecordSize = (flags & 1) ? 8196 : 8192;
  G.LoadingCatalog = (flags & 2) != 0;
  G.SqlVersion = kVersions[(flags >> 2) & 3];
  const std::int32_t key = kKeys[flags >> 4];

  std::size_t at = 2;
  const std::size_t defs = data[1] % 33;
  for (std::size_t i = 0; i < defs && at + 6 <= size; ++i, at += 6) {
    TColumnDef c;
    c.Name = "c" + std::to_string(i);
    c.TypeCode = kTypeCodes[data[at] % (sizeof kTypeCodes / sizeof kTypeCodes[0])];
    c.UserType = (data[at] & 0x80) ? 128 : c.TypeCode;
    c.Length = data[at + 1];
    c.Offset = static_cast<std::int16_t>(data[at + 2] | (data[at + 3] << 8));
    c.NullBit = static_cast<std::int8_t>(data[at + 4]);
    c.BitPos = data[at + 5] & 0x0F;
    c.Scale = data[at + 5] >> 4;
    G.ColumnDefs.push_back(c);
  }

  std::vector<std::uint8_t> record(data + at, data + size);
  record.resize(static_cast<std::size_t>(G.PageRecordSize), 0);
  {
    TFileStream out;
    if (!out.Create(path) || out.Write(record) != static_cast<std::int64_t>(record.size())) return 0;
  }
  if (!G.DataFileStream.OpenRead(path)) return 0;
  G.PageIndexCount = 1;
  if (BuildPageIndex(G, G.DataFileStream, 0, 1, {}) != 0) return 0;

  std::size_t cells = 0;
  DecodeDataPage(G, key, 0, [&](const std::vector<std::string>& row) {
    if (row.size() != G.ColumnDefs.size()) std::abort();
    cells += row.size();
  });
  // A page past the end of the stream is a short read, in the index or not.
  if (DecodeDataPage(G, key, 1, {}) != 1) std::abort();
  G.PageIndex.resize(2);
  if (DecodeDataPage(G, key, 1, {}) != 1) std::abort();
  return 0;
}
