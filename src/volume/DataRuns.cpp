// NTFS file records and data runs of the allocation bitmap: pure, every
// read bounds-checked.
#include <limits>
#include <string>

#include "platform/ByteReader.h"
#include "volume/FreeClusterMap.h"

namespace kestrav {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Sign-extends the low `bytes` bytes of v (1 to 8).
std::int64_t SignExtend(std::uint64_t v, int bytes) {
  if (bytes >= 8) return static_cast<std::int64_t>(v);
  // For the single byte 0xF0 the shift is 56: its top bit moves to bit 63 and the signed shift
  // back copies it down, giving -16. `bytes` must be at least 1, as a shift by 64 is undefined;
  // DecodeDataRuns calls this only for a nonzero offset width.
  const int shift = 64 - 8 * bytes;
  return static_cast<std::int64_t>(v << shift) >> shift;
}

}  // namespace

// Each run is a header byte, a length and a cluster offset relative to the run before. The bytes
// 21 18 34 12 give 0x18 = 24 clusters at 0x1234 = 4660; 11 08 F0 after them gives 8 clusters at
// 4660 - 16 = 4644. On damage `runs` keeps the runs decoded so far.
bool DecodeDataRuns(std::span<const std::uint8_t> bytes, std::vector<TDataRun>& runs, std::string* fact) {
  runs.clear();
  auto damaged = [&](const std::string& what, std::size_t run) {
    if (fact) *fact = what + " (run " + std::to_string(run) + ")";
    return false;
  };
  ByteReader r(bytes);
  std::int64_t pos = 0;
  std::int64_t cluster = 0;
  bool first = true;
  while (true) {
    if (!r.Has(pos, 1)) return damaged("no terminating 0", runs.size());
    const std::uint8_t h = r.U8(pos);
    if (h == 0) return true;
    // The low half of the header is the width of the length, the high half that of the offset:
    // 0x21 means one length byte and two offset bytes.
    const int lengthBytes = h & 15;
    const int offsetBytes = h >> 4;
    if (lengthBytes > 8 || offsetBytes > 8) return damaged("a field wider than 8 bytes", runs.size());
    if (!r.Has(pos + 1, lengthBytes + offsetBytes)) return damaged("a run past the end", runs.size());
    const std::uint64_t length = r.Unsigned(pos + 1, lengthBytes);
    if (length > static_cast<std::uint64_t>(kInt64Max)) return damaged("a length past 2^63", runs.size());
    TDataRun run;
    run.Count = static_cast<std::int64_t>(length);
    // A sparse run has no place on disk. It leaves `cluster` alone, so the next offset still
    // counts from the last run that had one.
    if (offsetBytes == 0) {
      run.Sparse = true;
    } else {
      const std::uint64_t field = r.Unsigned(pos + 1 + lengthBytes, offsetBytes);
      // The first field is taken as unsigned: a lone F0 means cluster 240 here, not -16.
      if (first) {
        if (field > static_cast<std::uint64_t>(kInt64Max)) return damaged("a negative cluster", runs.size());
        cluster = static_cast<std::int64_t>(field);
      } else {
        // Top bit of the field's last byte set: a move back (two's complement).
        std::int64_t next = 0;
        if (__builtin_add_overflow(cluster, SignExtend(field, offsetBytes), &next))
          return damaged("a cluster past 2^63", runs.size());
        cluster = next;
      }
      if (cluster < 0) return damaged("a negative cluster", runs.size());
    }
    run.Cluster = cluster;
    runs.push_back(run);
    // A sparse run clears this too, so after a leading sparse run the next offset is signed and
    // counts from cluster 0.
    first = false;
    pos += 1 + lengthBytes + offsetBytes;
  }
}

// NTFS stores a sequence number in the last word of each sector and keeps the replaced words in an
// array in the record. This puts them back, and must run before the run list is read, since a list
// crossing byte 510 would otherwise contain the sequence number.
bool ApplyRecordFixups(std::span<std::uint8_t> record) {
  ByteReader r(record);
  if (!r.Matches(0, "FILE") || record.size() % 512 != 0) return false;
  const std::int64_t usaOffset = r.U16(4);
  const std::int64_t usaCount = r.U16(6);
  const std::int64_t sectors = static_cast<std::int64_t>(record.size()) / 512;
  // One entry for the number itself and one per sector: a 1024-byte record needs 3.
  if (usaCount != sectors + 1 || !r.Has(usaOffset, usaCount * 2)) return false;
  const std::uint16_t usn = r.U16(usaOffset);
  // All sector ends are compared before any is patched, so a false return leaves the record as it
  // was.
  for (std::int64_t i = 1; i <= sectors; ++i)
    if (r.U16(i * 512 - 2) != usn) return false;
  for (std::int64_t i = 1; i <= sectors; ++i) {
    // Read the saved word before writing: the array may overlap a sector end.
    const std::uint16_t saved = ByteReader(record).U16(usaOffset + 2 * i);
    PutU16(record, i * 512 - 2, saved);
  }
  return true;
}

std::int64_t FindDataRunList(std::span<const std::uint8_t> record, std::string* fact) {
  auto damaged = [&](const std::string& what) -> std::int64_t {
    if (fact) *fact = what;
    return -1;
  };
  ByteReader r(record);
  const std::int64_t end = static_cast<std::int64_t>(record.size());
  if (!r.Has(20, 2)) return damaged("no first-attribute offset");
  // Offsets are read as signed, so 0x8000 and above come out negative and fail the range test
  // below.
  std::int64_t a = r.I16(20);
  while (true) {
    if (a < 0 || a >= end || !r.Has(a, 8))
      return damaged("an attribute at " + std::to_string(a) + " outside the record");
    const std::uint32_t type = r.U32(a);
    if (type == kEndOfAttributes) return damaged("no data attribute");
    if (type == kDataAttribute) break;
    const std::int64_t length = r.I16(a + 4);
    // A chain that does not move forward is damaged.
    if (length <= 0) return damaged("attribute length " + std::to_string(length) + " at " + std::to_string(a));
    a += length;
  }
  // Only a non-resident attribute has data runs.
  if (!r.Has(a + 8, 1) || r.U8(a + 8) == 0) return damaged("a resident data attribute");
  if (!r.Has(a + 32, 2)) return damaged("a data attribute past the record's end");
  // The offset counts from the attribute, not the record: an attribute at 256 with 64 stored here
  // puts the list at 320.
  const std::int64_t p = a + r.I16(a + 32);
  if (p < 0 || p >= end) return damaged("a run list offset outside the record");
  return p;
}

bool BitmapRunsFromRecord(std::span<const std::uint8_t> record, std::vector<TDataRun>& runs, std::string* fact) {
  runs.clear();
  const std::int64_t p = FindDataRunList(record, fact);
  if (p < 0) return false;
  // The decoder gets everything up to the record's end, so the list's own 0 byte is what stops it,
  // not the attribute's length.
  return DecodeDataRuns(record.subspan(static_cast<std::size_t>(p)), runs, fact);
}

}  // namespace kestrav
