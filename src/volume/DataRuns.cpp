// NTFS file records and data runs of the allocation bitmap: pure, every
// read bounds-checked.
#include <limits>

#include "platform/ByteReader.h"
#include "volume/FreeClusterMap.h"

namespace kestrav {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Sign-extends the low `bytes` bytes of v (1 to 8).
std::int64_t SignExtend(std::uint64_t v, int bytes) {
  if (bytes >= 8) return static_cast<std::int64_t>(v);
  const int shift = 64 - 8 * bytes;
  return static_cast<std::int64_t>(v << shift) >> shift;
}

}  // namespace

bool DecodeDataRuns(std::span<const std::uint8_t> bytes, std::vector<TDataRun>& runs) {
  runs.clear();
  ByteReader r(bytes);
  std::int64_t pos = 0;
  std::int64_t cluster = 0;
  bool first = true;
  while (true) {
    if (!r.Has(pos, 1)) return false;  // no terminating 0
    const std::uint8_t h = r.U8(pos);
    if (h == 0) return true;
    const int lengthBytes = h & 15;
    const int offsetBytes = h >> 4;
    if (lengthBytes > 8 || offsetBytes > 8) return false;
    if (!r.Has(pos + 1, lengthBytes + offsetBytes)) return false;
    const std::uint64_t length = r.Unsigned(pos + 1, lengthBytes);
    if (length > static_cast<std::uint64_t>(kInt64Max)) return false;
    TDataRun run;
    run.Count = static_cast<std::int64_t>(length);
    if (offsetBytes == 0) {
      run.Sparse = true;
    } else {
      const std::uint64_t field = r.Unsigned(pos + 1 + lengthBytes, offsetBytes);
      if (first) {
        if (field > static_cast<std::uint64_t>(kInt64Max)) return false;
        cluster = static_cast<std::int64_t>(field);
      } else {
        // Top bit of the field's last byte set: a move back (two's complement).
        std::int64_t next = 0;
        if (__builtin_add_overflow(cluster, SignExtend(field, offsetBytes), &next)) return false;
        cluster = next;
      }
      if (cluster < 0) return false;
    }
    run.Cluster = cluster;
    runs.push_back(run);
    first = false;
    pos += 1 + lengthBytes + offsetBytes;
  }
}

bool ApplyRecordFixups(std::span<std::uint8_t> record) {
  ByteReader r(record);
  if (!r.Matches(0, "FILE") || record.size() % 512 != 0) return false;
  const std::int64_t usaOffset = r.U16(4);
  const std::int64_t usaCount = r.U16(6);
  const std::int64_t sectors = static_cast<std::int64_t>(record.size()) / 512;
  if (usaCount != sectors + 1 || !r.Has(usaOffset, usaCount * 2)) return false;
  const std::uint16_t usn = r.U16(usaOffset);
  for (std::int64_t i = 1; i <= sectors; ++i)
    if (r.U16(i * 512 - 2) != usn) return false;
  for (std::int64_t i = 1; i <= sectors; ++i) {
    // Read the saved word before writing: the array may overlap a sector end.
    const std::uint16_t saved = ByteReader(record).U16(usaOffset + 2 * i);
    PutU16(record, i * 512 - 2, saved);
  }
  return true;
}

std::int64_t FindDataRunList(std::span<const std::uint8_t> record) {
  ByteReader r(record);
  const std::int64_t end = static_cast<std::int64_t>(record.size());
  if (!r.Has(20, 2)) return -1;
  std::int64_t a = r.I16(20);
  while (true) {
    if (a < 0 || a >= end || !r.Has(a, 8)) return -1;
    const std::uint32_t type = r.U32(a);
    if (type == kEndOfAttributes) return -1;
    if (type == kDataAttribute) break;
    const std::int64_t length = r.I16(a + 4);
    if (length <= 0) return -1;  // a chain that does not move forward is damaged
    a += length;
  }
  // Only a non-resident attribute has data runs.
  if (!r.Has(a + 8, 1) || r.U8(a + 8) == 0) return -1;
  if (!r.Has(a + 32, 2)) return -1;
  const std::int64_t p = a + r.I16(a + 32);
  if (p < 0 || p >= end) return -1;
  return p;
}

bool BitmapRunsFromRecord(std::span<const std::uint8_t> record, std::vector<TDataRun>& runs) {
  runs.clear();
  const std::int64_t p = FindDataRunList(record);
  if (p < 0) return false;
  return DecodeDataRuns(record.subspan(static_cast<std::size_t>(p)), runs);
}

}  // namespace kestrav
