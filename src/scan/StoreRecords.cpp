/*
 * Packs pages, fragments and tail bytes into fixed-size records, appends them to the store's
 * files, reads them back by index and checks a finished store. Records go through the Encode
 * functions to WriteAtEnd, or for dense page runs through TBatchedAppender, which holds bytes in
 * memory until a batch boundary or Flush. Reading goes the other way, from ReadRecordAt to the
 * Decode functions. CheckStoreInvariants uses those same readers and collects its findings as text
 * lines instead of stopping at the first. Functions with an integer result return 0 for success,
 * while those with a bool result return true.
 */
#include "scan/StoreRecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "scan/Recognition.h"

namespace kestrav {

namespace {

constexpr std::int64_t kFragmentFieldsSize = 16;  // filepos, length, pageid, at
constexpr std::int32_t kSectorsPerPage = 16;
// A gap filled by the continuity test spans at most 256 sectors.
constexpr std::int32_t kMaxGapPages = 16;

// Seeks to the end before writing, so the stream's earlier position does not matter and is not
// restored. A short write counts as a failure.
std::int32_t WriteAtEnd(TFileStream& stream, std::span<const std::uint8_t> bytes) {
  if (!stream.IsOpen() || stream.SeekEnd() < 0) return 1;
  return stream.Write(bytes) == static_cast<std::int64_t>(bytes.size()) ? 0 : 1;
}

std::string Describe(const std::string& file, std::int64_t record, const std::string& what) {
  return file + ": record " + std::to_string(record) + ": " + what;
}

// Checks one run of page records: records first .. first + count - 1 of
// `stream` hold pages firstPage, firstPage + 1, ... whose sectors rise by
// 16 from firstSector. The first page is tested by `firstTest`, later ones
// by IsNextPage; unchecked gap pages may stand between real ones.
template <typename FirstTest>
void CheckRun(const TFileStream& stream, const std::string& file, std::int64_t first,
              std::int64_t count, std::int32_t firstPage, std::int32_t firstSector,
              std::array<std::uint8_t, 2> wanted, FirstTest firstTest,
              std::vector<std::string>& violations) {
  // The low byte comes first, so {2, 1} gives file number 258.
  const std::int16_t fileNo = static_cast<std::int16_t>(wanted[0] | (wanted[1] << 8));
  TPageRecord record;
  // Kept in 64 bits so that adding 16 to a sector near the 32-bit limit cannot overflow.
  std::int64_t expectedSector = firstSector;
  // Length of the current streak of pages that fail IsNextPage. The first page of the run has its
  // own test and does not count.
  std::int32_t unchecked = 0;
  bool reportedGap = false;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = first + i;
    if (ReadPageRecord(stream, at, record) != 0) {
      violations.push_back(Describe(file, at, "cannot be read"));
      return;
    }
    if (record.Sector != expectedSector)
      violations.push_back(Describe(file, at, "sector " + std::to_string(record.Sector) + ", expected " +
                                                  std::to_string(expectedSector)));
    // Goes on from the sector just read, not from the expected one, so one jump gives one
    // violation. With sectors 100, 120, 136 the second record is reported (116 expected), and the
    // third matches 120 + 16.
    expectedSector = static_cast<std::int64_t>(record.Sector) + kSectorsPerPage;
    const std::int64_t pageNo = static_cast<std::int64_t>(firstPage) + i;
    if (i == 0) {
      if (!firstTest(record.Page))
        violations.push_back(Describe(file, at, "first page of the run fails the page test"));
      continue;
    }
    // The range test comes first because the page number is narrowed to 32 bits for IsNextPage; a
    // number beyond that range counts as a failed page.
    const bool real = pageNo <= INT32_MAX &&
                      IsNextPage(record.Page, fileNo, static_cast<std::int32_t>(pageNo), wanted);
    unchecked = real ? 0 : unchecked + 1;
    // The 17th failing page in a row triggers the report, and the flag limits it to one line per
    // run even if a later streak is too long as well.
    if (unchecked > kMaxGapPages && !reportedGap) {
      violations.push_back(Describe(file, at, "more than 16 pages in a row fail the page test"));
      reportedGap = true;
    }
  }
  // The streak is reset by a page that passes, so a value above zero after the loop means that the
  // last page failed.
  if (unchecked > 0)
    violations.push_back(Describe(file, first + count - 1,
                                  "the run ends with a page that is not page " +
                                      std::to_string(static_cast<std::int64_t>(firstPage) + count - 1)));
}

// False for empty text, so a file name that is nothing but the prefix does not pass. The unsigned
// char parameter matters because std::isdigit is undefined for negative char values.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

void CheckSysinfo(const std::string& folder, std::vector<std::string>& violations) {
  const std::string path = folder + kSysinfoFileName;
  TFileStream s;
  if (!s.OpenRead(path)) {
    violations.push_back(std::string(kSysinfoFileName) + ": missing");
    return;
  }
  // The size is tested here because ReadSysinfoFile reads the first two bytes and would accept a
  // longer file.
  if (s.Size() != 2) {
    violations.push_back(std::string(kSysinfoFileName) + ": " + std::to_string(s.Size()) + " bytes, not 2");
    return;
  }
  // Starts at 0 because ReadSysinfoFile leaves it alone on failure; a failed read is then reported
  // as cluster size 0.
  std::int16_t value = 0;
  if (ReadSysinfoFile(path, value) != 0 || value <= 0)
    violations.push_back(std::string(kSysinfoFileName) + ": cluster size " + std::to_string(value));
}

// Walks the index in order and checks that the fragments cover the fragment file end to end,
// without a hole or an overlap, then checks the pages of each through CheckRun.
void CheckFragments(const std::string& fragmentFilePath, const std::string& folder, std::int16_t fileId,
                    std::array<std::uint8_t, 2> wanted, std::vector<std::string>& violations) {
  const std::string fragmentName = ExtractFileName(fragmentFilePath);
  const std::string indexName = FragmentIndexFileName(fileId);
  TFileStream fragments, index;
  // Both files are tried before returning, so that two missing files give two lines.
  if (!fragments.OpenRead(fragmentFilePath)) violations.push_back(fragmentName + ": missing");
  if (!index.OpenRead(folder + indexName)) violations.push_back(indexName + ": missing");
  if (!fragments.IsOpen() || !index.IsOpen()) return;

  const std::int64_t fragmentBytes = fragments.Size();
  const std::int64_t indexBytes = index.Size();
  if (fragmentBytes % kPageRecordSize != 0)
    violations.push_back(fragmentName + ": size " + std::to_string(fragmentBytes) + " is not a multiple of 8196");
  if (indexBytes % kFragmentRecordSize != 0)
    violations.push_back(indexName + ": size " + std::to_string(indexBytes) + " is not a multiple of 7696");

  const std::int64_t pageRecords = PageRecordCount(fragments);
  const std::int64_t fragmentCount = FragmentRecordCount(index);
  // Lengths 3 and 5 must give filepos 3 and 8: the first fragment holds records 0 to 2, the second
  // 3 to 7.
  std::int64_t end = 0;  // filepos of the previous fragment
  TFragmentRecord f;
  for (std::int64_t k = 0; k < fragmentCount; ++k) {
    if (ReadFragmentRecord(index, k, f) != 0) {
      violations.push_back(Describe(indexName, k, "cannot be read"));
      return;
    }
    if (f.Length <= 0)
      violations.push_back(Describe(indexName, k, "length " + std::to_string(f.Length)));
    if (f.FilePos != end + f.Length)
      violations.push_back(Describe(indexName, k, "filepos " + std::to_string(f.FilePos) + " is not " +
                                                      std::to_string(end) + " + length " +
                                                      std::to_string(f.Length)));
    // A fragment at sector 15 still has a full lead-in, sectors 0 to 14. One at sector 14 would
    // need sector -1, so its lead-in has to be zeros.
    if (f.At < kLeadInSize / kSectorSize &&
        std::any_of(f.LeadIn.begin(), f.LeadIn.end(), [](std::uint8_t b) { return b != 0; }))
      violations.push_back(Describe(indexName, k, "lead-in of a fragment at sector " + std::to_string(f.At) +
                                                      " is not all zero"));
    const std::int64_t first = static_cast<std::int64_t>(f.FilePos) - f.Length;
    // Keeps CheckRun inside the file. A fragment whose length is zero or less was reported above
    // and has no pages to check, so it skips both branches.
    if (f.Length > 0 && first >= 0 && f.FilePos <= pageRecords) {
      CheckRun(fragments, fragmentName, first, f.Length, f.PageId, f.At, wanted,
               [&](std::span<const std::uint8_t> page) {
                 // Belonging to the right file is not enough for the first page: the page number
                 // at byte 32 must also equal the PageId of the index record, since the numbers of
                 // the later pages are counted from it.
                 return IsPageOfFile(page, wanted) &&
                        ByteReader(page).I32(32) == f.PageId;
               },
               violations);
    } else if (f.Length > 0) {
      violations.push_back(Describe(indexName, k, "pages " + std::to_string(first) + " to " +
                                                      std::to_string(static_cast<std::int64_t>(f.FilePos) - 1) +
                                                      " lie outside the fragment file"));
    }
    // Takes the stored value even when it was wrong, so that the next fragment is measured against
    // its real neighbour and one bad record does not make the rest fail.
    end = f.FilePos;
  }
  // Compares bytes, not records, so a partial record at the end shows up here too. With an empty
  // index, end is 0 and the fragment file must be empty.
  if (fragmentBytes != end * kPageRecordSize)
    violations.push_back(fragmentName + ": " + std::to_string(pageRecords) +
                         " page records, the last fragment ends at " + std::to_string(end));
}

void CheckHeadPageFile(const std::string& folder, const std::string& name, std::vector<std::string>& violations) {
  TFileStream s;
  if (!s.OpenRead(folder + name)) {
    violations.push_back(name + ": cannot be opened");
    return;
  }
  if (s.Size() % kPageRecordSize != 0)
    violations.push_back(name + ": size " + std::to_string(s.Size()) + " is not a multiple of 8196");
  const std::int64_t records = PageRecordCount(s);
  if (records == 0) return;  // the first read of its run failed
  TPageRecord first;
  if (ReadPageRecord(s, 0, first) != 0) {
    violations.push_back(Describe(name, 0, "cannot be read"));
    return;
  }
  // The file id comes from bytes 36 and 37 of the file's own page 0, not from the id given to
  // CheckStoreInvariants, so a head page file with another id is judged by its own.
  const std::array<std::uint8_t, 2> wanted{first.Page[36], first.Page[37]};
  std::int32_t sector = 0;
  // For "hmdf4096" record 0 must carry sector 4096. Digits that do not convert to a 32-bit number
  // are reported as a mismatch too.
  if (!TryStrToInt(name.substr(std::char_traits<char>::length(kHeadPageFilePrefix)), sector) ||
      first.Sector != sector)
    violations.push_back(Describe(name, 0, "sector " + std::to_string(first.Sector) + " differs from the name"));
  // The start sector is the one just read, so CheckRun cannot object to record 0's sector; the
  // comparison with the name above covers that.
  CheckRun(s, name, 0, records, 0, first.Sector, wanted,
           [&](std::span<const std::uint8_t> page) { return IsFileHeaderPage(page, wanted); }, violations);
  // Record 1 holds page 1, the first PFS page, or a block stored where it
  // was missing.
  TPageRecord second;
  // The PFS test applies only when the record passes as page 1. A filler block in its place is
  // left to the gap count in CheckRun.
  if (records >= 2 && ReadPageRecord(s, 1, second) == 0 && IsNextPage(second.Page, static_cast<std::int16_t>(wanted[0] | (wanted[1] << 8)), 1, wanted) &&
      !IsPfsPage(second.Page, wanted))
    violations.push_back(Describe(name, 1, "is not the first PFS page"));
}

}  // namespace

// The order of the cells must match TFragmentColumn, because ParseFragmentCells picks them by
// those column numbers.
std::vector<std::string> FragmentRowCells(const TFragmentRow& fragment, std::int64_t row) {
  return {std::to_string(row), std::to_string(fragment.FilePos), std::to_string(fragment.Length),
          std::to_string(fragment.PageId), std::to_string(fragment.At)};
}

// The row number in column 0 is ignored. A row with too few cells hands StrToInt an empty text
// instead of indexing past the end of the vector.
TFragmentRow ParseFragmentCells(const std::vector<std::string>& cells) {
  const auto cell = [&](int column) -> std::int32_t {
    static const std::string kEmpty;
    return StrToInt(static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                                     : kEmpty);
  };
  return {cell(kFragmentFilePos), cell(kFragmentLength), cell(kFragmentPageId), cell(kFragmentAt)};
}

std::string HeadPageFileName(std::int32_t sector) { return kHeadPageFilePrefix + std::to_string(sector); }

std::string FragmentIndexFileName(std::int32_t fileId) {
  return kFragmentIndexFilePrefix + std::to_string(fileId);
}

std::string TailFileName(std::int32_t fileId) { return kTailFilePrefix + std::to_string(fileId); }

// A longer page is cut at 8192 bytes and a shorter one is padded with zeros; both AppendPageRecord
// functions refuse short pages before anything is stored.
std::array<std::uint8_t, kPageRecordSize> EncodePageRecord(std::span<const std::uint8_t> page,
                                                           std::int32_t sector) {
  std::array<std::uint8_t, kPageRecordSize> bytes{};
  std::copy_n(page.begin(), std::min<std::size_t>(page.size(), kPageSize), bytes.begin());
  PutI32(bytes, kPageSize, sector);
  return bytes;
}

// The length is tested before anything is copied, so `record` is unchanged when this returns
// false. Bytes past the record's size are ignored.
bool DecodePageRecord(std::span<const std::uint8_t> bytes, TPageRecord& record) {
  ByteReader r(bytes);
  if (!r.Has(0, kPageRecordSize)) return false;
  std::copy_n(bytes.begin(), kPageSize, record.Page.begin());
  record.Sector = r.I32(kPageSize);
  return true;
}

// The offsets must stay in step with DecodeFragmentRecord and with RewriteLastFragmentRecord,
// which overwrites the first 8 bytes in place. The lead-in starts at byte 16, and 16 + 7680 gives
// the 7696 bytes of the record.
std::array<std::uint8_t, kFragmentRecordSize> EncodeFragmentRecord(const TFragmentRecord& record) {
  std::array<std::uint8_t, kFragmentRecordSize> bytes{};
  PutI32(bytes, 0, record.FilePos);
  PutI32(bytes, 4, record.Length);
  PutI32(bytes, 8, record.PageId);
  PutI32(bytes, 12, record.At);
  std::copy(record.LeadIn.begin(), record.LeadIn.end(), bytes.begin() + kFragmentFieldsSize);
  return bytes;
}

bool DecodeFragmentRecord(std::span<const std::uint8_t> bytes, TFragmentRecord& record) {
  ByteReader r(bytes);
  if (!r.Has(0, kFragmentRecordSize)) return false;
  record.FilePos = r.I32(0);
  record.Length = r.I32(4);
  record.PageId = r.I32(8);
  record.At = r.I32(12);
  auto leadIn = r.Slice(kFragmentFieldsSize, kLeadInSize);
  std::copy(leadIn.begin(), leadIn.end(), record.LeadIn.begin());
  return true;
}

std::int32_t AppendPageRecord(TFileStream& stream, std::span<const std::uint8_t> page, std::int32_t sector) {
  if (page.size() < static_cast<std::size_t>(kPageSize)) return 1;
  return WriteAtEnd(stream, EncodePageRecord(page, sector));
}

// From an empty file, 15 records gather 122940 bytes and stay in memory. The 16th makes 131136,
// which passes the boundary at 131072, so 131072 bytes are written and 64 stay behind. A record
// can thus be split between two writes, and the file may end inside one until the next write or
// Flush.
std::int32_t TBatchedAppender::AppendPageRecord(std::span<const std::uint8_t> page, std::int32_t sector) {
  if (!stream_.IsOpen() || page.size() < static_cast<std::size_t>(kPageSize)) return 1;
  // The size is taken once, at the first record after a Flush or a failed write, and from then on
  // counted in memory. Another writer on the stream would make the count wrong.
  if (fileEnd_ < 0) {
    fileEnd_ = stream_.Size();
    if (fileEnd_ < 0) return 1;
    // Before an append fewer than kAppendBatchBytes are waiting, so room for one record more means
    // the buffer does not have to grow.
    gathered_.reserve(static_cast<std::size_t>(kAppendBatchBytes + kPageRecordSize));
  }
  const std::size_t at = gathered_.size();
  gathered_.resize(at + kPageRecordSize);
  std::copy_n(page.begin(), kPageSize, gathered_.begin() + static_cast<std::ptrdiff_t>(at));
  // The span is made after the resize, which may move the buffer.
  PutI32(std::span<std::uint8_t>(gathered_).subspan(at), kPageSize, sector);
  // Written once the gathered bytes reach a batch boundary of the file.
  if ((fileEnd_ + static_cast<std::int64_t>(gathered_.size())) / kAppendBatchBytes == fileEnd_ / kAppendBatchBytes)
    return 0;
  return WriteOut(false);
}

// Reports only the write it makes itself. After a failed write inside AppendPageRecord the buffer
// is empty and this returns 0, so callers need to check both results. The destructor drops the
// result, so a caller who wants to know must flush first.
std::int32_t TBatchedAppender::Flush() {
  const std::int32_t result = gathered_.empty() ? 0 : WriteOut(true);
  fileEnd_ = -1;  // the file may be closed, reopened or written by others from here on
  return result;
}

// Writes up to the file's end when `all` is set, otherwise up to the last batch boundary. With
// 81960 bytes in the file and 49176 gathered, the end is 131136: 49112 bytes are written and 64
// are kept.
std::int32_t TBatchedAppender::WriteOut(bool all) {
  const std::int64_t end = fileEnd_ + static_cast<std::int64_t>(gathered_.size());
  const std::int64_t upTo = all ? end : end / kAppendBatchBytes * kAppendBatchBytes;
  const std::int64_t count = upTo - fileEnd_;
  // Without a boundary between fileEnd_ and the end, the rounded-down target lies at or before
  // fileEnd_. The count must not reach the unsigned conversion below as a negative number.
  if (count <= 0) return 0;
  const auto n = static_cast<std::size_t>(count);
  const bool written = stream_.IsOpen() && stream_.Seek(fileEnd_) == fileEnd_ &&
                       stream_.Write(std::span<const std::uint8_t>(gathered_).first(n)) == count;
  if (!written) {
    // Resetting fileEnd_ along with the buffer makes the next append measure the file again
    // instead of trusting a position that the failed write made doubtful.
    gathered_.clear();
    fileEnd_ = -1;
    return 1;
  }
  gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(n));
  fileEnd_ = upTo;
  return 0;
}

std::int32_t AppendFragmentRecord(TFileStream& stream, const TFragmentRecord& record) {
  return WriteAtEnd(stream, EncodeFragmentRecord(record));
}

std::int32_t AppendFragmentRecord(TFileStream& stream, std::int32_t filePos, std::int32_t length,
                                  std::int32_t pageId, std::int32_t at, std::span<const std::uint8_t> leadIn) {
  // The size is checked before the copy because the target array has room for exactly kLeadInSize
  // bytes after the fields. An empty lead-in copies nothing and leaves the zeros of the
  // initialiser.
  if (!leadIn.empty() && leadIn.size() != static_cast<std::size_t>(kLeadInSize)) return 1;
  std::array<std::uint8_t, kFragmentRecordSize> bytes{};
  PutI32(bytes, 0, filePos);
  PutI32(bytes, 4, length);
  PutI32(bytes, 8, pageId);
  PutI32(bytes, 12, at);
  std::copy(leadIn.begin(), leadIn.end(), bytes.begin() + kFragmentFieldsSize);
  return WriteAtEnd(stream, bytes);
}

std::int32_t AppendTailRecord(TFileStream& stream, std::int64_t after, std::int64_t sector,
                              std::span<const std::uint8_t> bytes) {
  // Both sectors arrive as 64-bit values and are stored in 32 bits, so values outside 0 to
  // 2147483647 are refused rather than cut.
  if (bytes.size() != static_cast<std::size_t>(kLeadInSize) || after < 0 || sector < 0 ||
      after > std::numeric_limits<std::int32_t>::max() || sector > std::numeric_limits<std::int32_t>::max())
    return 1;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(kTailRecordSize), 0);
  PutI32(record, 0, static_cast<std::int32_t>(after));
  PutI32(record, 4, static_cast<std::int32_t>(sector));
  std::copy(bytes.begin(), bytes.end(), record.begin() + 8);
  return WriteAtEnd(stream, record);
}

// Reads 4 bytes per record and skips the kept bytes. The position of a key in the result is the
// record index that ReadTailBytes takes. The list ends early at the first read that fails.
std::vector<std::int32_t> ReadTailKeys(const TFileStream& stream) {
  std::vector<std::int32_t> keys;
  const std::int64_t records = stream.IsOpen() ? stream.Size() / kTailRecordSize : 0;
  std::array<std::uint8_t, 4> after{};
  for (std::int64_t k = 0; k < records && stream.ReadAt(k * kTailRecordSize, after) == 4; ++k)
    keys.push_back(ByteReader(after).I32(0));
  return keys;
}

// Record 2 starts at byte 15376, so its sector is at 15380 and its kept bytes at 15384. `bytes` is
// resized and may be overwritten even when this returns false; `sector` is set only on success.
bool ReadTailBytes(const TFileStream& stream, std::int64_t index, std::vector<std::uint8_t>& bytes,
                   std::int32_t* sector) {
  bytes.resize(kLeadInSize);
  if (index < 0 || stream.ReadAt(index * kTailRecordSize + 8, bytes) != kLeadInSize) return false;
  if (sector) {
    std::array<std::uint8_t, 4> field{};
    if (stream.ReadAt(index * kTailRecordSize + 4, field) != 4) return false;
    *sector = ByteReader(field).I32(0);
  }
  return true;
}

// Lets the last fragment change its end and length without touching its page number, sector and
// lead-in. The place is counted back from the file's end, so the file must end with a whole
// record: with 3 records (23088 bytes) the write goes to byte 15392.
std::int32_t RewriteLastFragmentRecord(TFileStream& stream, std::int32_t filePos, std::int32_t length) {
  if (!stream.IsOpen()) return 1;
  const std::int64_t size = stream.Size();
  if (size < kFragmentRecordSize) return 1;
  std::array<std::uint8_t, 8> fields{};
  PutI32(fields, 0, filePos);
  PutI32(fields, 4, length);
  if (stream.Seek(size - kFragmentRecordSize) < 0) return 1;
  const bool written = stream.Write(fields) == static_cast<std::int64_t>(fields.size());
  // Puts the position back at the end whether or not the write succeeded, so that the stream is
  // not left in the middle of the record.
  stream.SeekEnd();
  return written ? 0 : 1;
}

std::int32_t ReadRecordAt(const TFileStream& stream, std::int64_t index, std::int64_t stride,
                          std::span<std::uint8_t> dest) {
  // The division tests whether index * stride would overflow before the product is formed; stride
  // is known to be positive by then.
  if (!stream.IsOpen() || index < 0 || stride <= 0 || index > INT64_MAX / stride) return 1;
  // `dest` may be smaller than the stride: with stride 8196 and 8192 bytes it receives the page
  // without its sector.
  return stream.ReadAt(index * stride, dest) == static_cast<std::int64_t>(dest.size()) ? 0 : 1;
}

std::int32_t ReadPageRecord(const TFileStream& stream, std::int64_t index, TPageRecord& record) {
  std::array<std::uint8_t, kPageRecordSize> bytes{};
  if (ReadRecordAt(stream, index, kPageRecordSize, bytes) != 0) return 1;
  return DecodePageRecord(bytes, record) ? 0 : 1;
}

std::int32_t ReadFragmentRecord(const TFileStream& stream, std::int64_t index, TFragmentRecord& record) {
  std::array<std::uint8_t, kFragmentRecordSize> bytes{};
  if (ReadRecordAt(stream, index, kFragmentRecordSize, bytes) != 0) return 1;
  return DecodeFragmentRecord(bytes, record) ? 0 : 1;
}

std::int64_t PageRecordCount(const TFileStream& stream) {
  const std::int64_t size = stream.Size();
  // The sign is tested before dividing because -1 / 8196 is 0 in C++, which would make a failed
  // size look like an empty file.
  return size < 0 ? -1 : size / kPageRecordSize;
}

std::int64_t FragmentRecordCount(const TFileStream& stream) {
  const std::int64_t size = stream.Size();
  return size < 0 ? -1 : size / kFragmentRecordSize;
}

std::int32_t WriteSysinfoFile(const std::string& path, std::int16_t sectorsPerCluster) {
  TFileStream s;
  if (!s.Create(path)) return 1;
  std::array<std::uint8_t, 2> bytes{};
  PutU16(bytes, 0, static_cast<std::uint16_t>(sectorsPerCluster));
  return s.Write(bytes) == 2 ? 0 : 1;
}

// `sectorsPerCluster` is assigned only after both bytes were read, so it keeps the caller's value
// on failure.
std::int32_t ReadSysinfoFile(const std::string& path, std::int16_t& sectorsPerCluster) {
  TFileStream s;
  std::array<std::uint8_t, 2> bytes{};
  if (!s.OpenRead(path) || s.ReadAt(0, bytes) != 2) return 1;
  sectorsPerCluster = ByteReader(bytes).I16(0);
  return 0;
}

std::vector<std::string> CheckStoreInvariants(const std::string& fragmentFilePath, std::int16_t fileId) {
  std::vector<std::string> violations;
  const std::string folder = ExtractFilePath(fragmentFilePath);
  // The low byte comes first, as in the page header bytes it is compared with: file id 258 gives
  // {2, 1}.
  const std::array<std::uint8_t, 2> wanted{static_cast<std::uint8_t>(fileId),
                                           static_cast<std::uint8_t>(static_cast<std::uint16_t>(fileId) >> 8)};
  CheckSysinfo(folder, violations);
  CheckFragments(fragmentFilePath, folder, fileId, wanted, violations);
  std::vector<std::string> heads = FindFiles(folder, std::string(kHeadPageFilePrefix) + "*", SIZE_MAX);
  // Sorting makes the order of the violations independent of the order in which the folder lists
  // its files. It is text order, so "hmdf1000" comes before "hmdf200".
  std::sort(heads.begin(), heads.end());
  for (const std::string& name : heads)
    if (AllDigits(name.substr(std::char_traits<char>::length(kHeadPageFilePrefix))))
      CheckHeadPageFile(folder, name, violations);
  return violations;
}

// The ranges follow the order of `Rows`, and a row named twice gives its range twice. Skipped rows
// leave no placeholder, so a result's index need not match that of its row.
std::vector<TRecordRange> FragmentRecords(const TFragmentTable& Table, std::span<const std::int64_t> Rows,
                                          std::int64_t FileRecords) {
  std::vector<TRecordRange> records;
  for (const std::int64_t row : Rows) {
    if (row < 1 || row > static_cast<std::int64_t>(Table.size())) continue;
    const TFragmentRow& fragment = Table[static_cast<std::size_t>(row - 1)];
    // Records FilePos - Length to FilePos - 1, cut to those the file holds.
    const std::int64_t end = std::min<std::int64_t>(fragment.FilePos, FileRecords);
    // Subtracts in 64 bits so that odd table values cannot overflow. FilePos 10 and Length 4 with
    // 8 records in the file give first 6 and end 8, stored as {6, 2}.
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{fragment.FilePos} - fragment.Length, 0);
    if (fragment.Length <= 0 || first >= end) continue;
    records.push_back({first, end - first});
  }
  return records;
}

}  // namespace kestrav
