// The fragment store: the files in which a scan saves what it found of one
// database file, all in one folder (the store folder, which ends with the
// path separator):
//   fragment file     any name; page records of every fragment, in order
//   "hmdf"<sector>    head page file: record k holds page k of the file,
//                     record 0 the page 0 found at <sector>
//   "ctlinfo"<FileId> fragment index: one fragment record per fragment
//   "sysinfo"         2 bytes: 16-bit cluster size in sectors
//   "bitmap"          the NTFS allocation bitmap of the scanned volume
// No file has a header; all integers are little-endian two's complement.
//
// Page record (8196 bytes): the 8192 page bytes as read, then the 32-bit
// signed sector at which they began.
// Fragment record (7696 bytes): filepos, length, pageid, at (32-bit signed)
// then the 7680-byte lead-in (sectors at - 15 to at - 1; zeros when at < 15).
// filepos is the fragment file's record count once the fragment was closed:
// the fragment's pages are records filepos - length to filepos - 1.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/FileStream.h"

namespace kestrav {

// Record 32 of a head page file, page 32 of the file: its file list.
constexpr std::int64_t kPage32Offset = 32 * static_cast<std::int64_t>(kPageRecordSize);  // 262272
constexpr int kFragmentRecordSize = 7696;  // filepos, length, pageid, at, lead-in
constexpr int kLeadInSize = 7680;          // 15 sectors

// Columns of the fragment table as the window shows it (StringGrid2) and
// the command line prints it; row r holds fragment record r - 1.
enum TFragmentColumn {
  kFragmentNo = 0,       // "碎片": the row number
  kFragmentFilePos = 1,  // "filepos"
  kFragmentLength = 2,   // "length"
  kFragmentPageId = 3,   // "pageid"
  kFragmentAt = 4,       // "at"
};

// One row of the fragment table: the fields of a fragment record, without
// its lead-in, which stays in the fragment index file for the assembly.
struct TFragmentRow {
  std::int32_t FilePos = 0;  // record index just past the fragment's last page
  std::int32_t Length = 0;   // pages in the fragment
  std::int32_t PageId = 0;   // page number of its first page
  std::int32_t At = 0;       // sector of its first page
};
using TFragmentTable = std::vector<TFragmentRow>;  // row r is entry r - 1

// The cells of row `row` of the fragment table as the window shows them and
// the command line prints them: the row number, then the four fields in
// decimal.
std::vector<std::string> FragmentRowCells(const TFragmentRow& fragment, std::int64_t row);
// A row read back from those cells (columns kFragmentFilePos to
// kFragmentAt). A cell that is not a number throws the platform's
// conversion error.
TFragmentRow ParseFragmentCells(const std::vector<std::string>& cells);

// One entry of the sorted fragment index.
struct TFragmentIndexEntry {
  std::int32_t FragmentNo = 0;  // row of FragmentTable minus 1
  std::int32_t FirstPage = 0;   // "pageid"
  std::int32_t EndPage = 0;     // "pageid" + "length"
};

inline constexpr const char* kSysinfoFileName = "sysinfo";
inline constexpr const char* kBitmapFileName = "bitmap";
inline constexpr const char* kHeadPageFilePrefix = "hmdf";
inline constexpr const char* kFragmentIndexFilePrefix = "ctlinfo";
inline constexpr const char* kDefaultFragmentFileName = "allmdf";

inline constexpr const char* kTailFilePrefix = "tails";

// "hmdf" + sector, "ctlinfo" + file id, "tails" + file id, in decimal (no
// padding).
std::string HeadPageFileName(std::int32_t sector);
std::string FragmentIndexFileName(std::int32_t fileId);
std::string TailFileName(std::int32_t fileId);

// The tail file, beside the fixed store files: on a volume of clusters
// smaller than a page, sectors where the rest of a page cut at a stored
// run's end may lie when no page begins there (a lead-in holds it
// otherwise). One record of kTailRecordSize bytes each: the sector just
// past the run (32 bits), a sector (32 bits), then kLeadInSize bytes. The
// sector is the first one kept, read on from there (at or after the run's
// end); or, below the run's end, the sector where the free map shows the
// run's last page cut: the bytes are then its rest, the free sectors that
// follow the cut in order, and the rest is exactly (run end - sector)
// sectors long.
inline constexpr std::int64_t kTailRecordSize = 8 + kLeadInSize;
std::int32_t AppendTailRecord(TFileStream& stream, std::int64_t after, std::int64_t sector,
                              std::span<const std::uint8_t> bytes);
// The sector just past the run of each whole record of the open tail file,
// by record.
std::vector<std::int32_t> ReadTailKeys(const TFileStream& stream);
// The kept bytes of record `index` (and, when `sector` is given, its
// sector); false when it cannot be read whole.
bool ReadTailBytes(const TFileStream& stream, std::int64_t index, std::vector<std::uint8_t>& bytes,
                   std::int32_t* sector = nullptr);

struct TPageRecord {
  std::array<std::uint8_t, kPageSize> Page{};
  std::int32_t Sector = 0;
};

struct TFragmentRecord {
  std::int32_t FilePos = 0;  // record index just past the fragment's last page
  std::int32_t Length = 0;   // pages in the fragment
  std::int32_t PageId = 0;   // page number of its first page
  std::int32_t At = 0;       // sector of its first page
  std::array<std::uint8_t, kLeadInSize> LeadIn{};
};

// Byte images of the records, and back (false when `bytes` is shorter).
std::array<std::uint8_t, kPageRecordSize> EncodePageRecord(std::span<const std::uint8_t> page,
                                                           std::int32_t sector);
bool DecodePageRecord(std::span<const std::uint8_t> bytes, TPageRecord& record);
std::array<std::uint8_t, kFragmentRecordSize> EncodeFragmentRecord(const TFragmentRecord& record);
bool DecodeFragmentRecord(std::span<const std::uint8_t> bytes, TFragmentRecord& record);

// Writers. Each appends at the end of the file (or rewrites in place) and
// returns 0 on success, 1 when the stream is closed, an argument has the
// wrong size or the write fails.
// `page` holds at least 8192 bytes; only the first 8192 are stored.
std::int32_t AppendPageRecord(TFileStream& stream, std::span<const std::uint8_t> page,
                              std::int32_t sector);
std::int32_t AppendFragmentRecord(TFileStream& stream, const TFragmentRecord& record);
// `leadIn` is 7680 bytes, or empty for 7680 zero bytes.
std::int32_t AppendFragmentRecord(TFileStream& stream, std::int32_t filePos, std::int32_t length,
                                  std::int32_t pageId, std::int32_t at,
                                  std::span<const std::uint8_t> leadIn);
// Page records appended to a store file in large writes: they gather in
// memory and go to the file in pieces that end on a multiple of
// kAppendBatchBytes of the file (the last piece at Flush), so that a scan
// copying a dense run of pages writes 128 KiB at a time instead of one
// page (larger pieces are slower: their bytes leave the processor's cache
// before the kernel copies them). The file holds only what was flushed;
// the owner flushes before it closes or reads the file, and on every way
// out.
constexpr std::int64_t kAppendBatchBytes = std::int64_t{1} << 17;
class TBatchedAppender {
 public:
  // Appends at the end of `stream` (open for writing), which must stay
  // open and untouched by other writers from the first record appended
  // after a Flush to the next Flush.
  explicit TBatchedAppender(TFileStream& stream) : stream_(stream) {}
  ~TBatchedAppender() { Flush(); }
  TBatchedAppender(const TBatchedAppender&) = delete;
  TBatchedAppender& operator=(const TBatchedAppender&) = delete;
  // The first 8192 bytes of `page` and the sector, as AppendPageRecord
  // writes them. 0 on success; 1 when the stream is closed, the page is
  // short, or a write (of this record or one gathered before) failed.
  std::int32_t AppendPageRecord(std::span<const std::uint8_t> page, std::int32_t sector);
  // Writes what is gathered; 0 on success, 1 when a write failed (what
  // could not be written is dropped, so that later records never land
  // out of place).
  std::int32_t Flush();
  const std::string& Path() const { return stream_.Path(); }

 private:
  std::int32_t WriteOut(bool all);
  TFileStream& stream_;
  std::vector<std::uint8_t> gathered_;  // bytes that follow the file's end
  std::int64_t fileEnd_ = -1;           // the file's size; -1 until the first record
};

// Rewrites filepos and length of the last fragment record (the 8 bytes at
// file size - 7696); 1 when the file holds no whole record.
std::int32_t RewriteLastFragmentRecord(TFileStream& stream, std::int32_t filePos, std::int32_t length);

// Readers. Positioned reads that leave the stream where it is; 0 on
// success, 1 when the record cannot be read whole.
// Record `index` of a page-record file with the given stride (8196 for a
// store's page files, 8192 for a plain data file); reads dest.size() bytes.
std::int32_t ReadRecordAt(const TFileStream& stream, std::int64_t index, std::int64_t stride,
                          std::span<std::uint8_t> dest);
std::int32_t ReadPageRecord(const TFileStream& stream, std::int64_t index, TPageRecord& record);
std::int32_t ReadFragmentRecord(const TFileStream& stream, std::int64_t index, TFragmentRecord& record);

// Whole records in a file: size / 8196 and size / 7696 rounded down; -1
// when the stream is closed.
std::int64_t PageRecordCount(const TFileStream& stream);
std::int64_t FragmentRecordCount(const TFileStream& stream);

// The sysinfo file: exactly 2 bytes, created always. 0 success, 1 failure.
std::int32_t WriteSysinfoFile(const std::string& path, std::int16_t sectorsPerCluster);
std::int32_t ReadSysinfoFile(const std::string& path, std::int16_t& sectorsPerCluster);

// Checks a whole store against the guarantees its writer gives: the
// fragment file named by `fragmentFilePath`, the fragment index file of
// `fileId` beside it, the sysinfo file, and every head page file of the
// folder. Returns one line per violation, naming the file and record; an
// empty list means the store is sound. Pages are judged by their headers
// only; pages that fill a gap (stored unchecked) may fail the page test,
// but a run never ends with one and never holds more than 16 in a row.
std::vector<std::string> CheckStoreInvariants(const std::string& fragmentFilePath, std::int16_t fileId);

// Page records [First, First + Count) of a store's fragment file.
struct TRecordRange {
  std::int64_t First = 0;
  std::int64_t Count = 0;
};

// The fragments the assembly chose for the current head page file: only
// their records of the fragment file belong to its database (a store may
// hold the pages of several databases).
struct TChosenFragments {
  const TFileStream* FragmentFile = nullptr;  // the store's fragment file
  std::vector<TRecordRange> Records;
  // Pages read instead of their records (8192 bytes each, by record of the
  // head page file or of the fragment file): pages cut where a piece of the
  // file ended, mended as the assembly mends them.
  std::map<std::int64_t, std::vector<std::uint8_t>> MendedHeadRecords, MendedFragmentRecords;
};

// The records of the fragment table's rows `Rows` (1 to Table.size(); 0,
// the head run, and rows the table does not hold are skipped), each within
// the fragment file's `FileRecords` records (a row that reaches past them
// keeps the records that lie inside).
std::vector<TRecordRange> FragmentRecords(const TFragmentTable& Table, std::span<const std::int64_t> Rows,
                                          std::int64_t FileRecords);

}  // namespace kestrav
