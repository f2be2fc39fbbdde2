// A data file written by the assembly tools: 8192-byte pages appended in
// order (zero pages in gaps, left as holes where the file system keeps
// them), the last page rewritten when its tail is mended; the output paths
// those tools refuse, and the sizes they refuse to write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "scan/SourceRecord.h"

namespace kestrav {

// True when `path` names one of `inputs` (device and inode): creating an
// output there would empty a file the tools read from.
bool IsAssemblyInput(const std::vector<std::string>& inputs, const std::string& path);

// The most pages a data file can hold: page numbers are 32-bit signed.
constexpr std::int64_t kMaxDataFilePages = 2147483647;

// The most pages the data file of a store's source can have: no more than
// the source holds when its record gives its size, else kMaxDataFilePages.
std::int64_t DataFilePageLimit(const std::optional<TSourceRecord>& source);

// Every call returns false after a failed write, leaving the pages written
// so far. Zero pages are not written: the next page is written past them,
// and Finish (or Close) extends the file over a trailing run. Pages gather
// in memory and are written kOutputBatchPages at a time (aligned in the
// file), so that a failed write may show at a later call than the page's
// own; Finish writes the rest.
constexpr std::int64_t kOutputBatchPages = 16;  // 128 KiB: larger pieces leave the processor cache
class TPageOutput {
 public:
  ~TPageOutput() { Close(); }
  // The file is written under a temporary name beside `path` and takes its
  // name only at Commit (platform/FileStream.h); `fence` judges it again
  // once created and when it is renamed. `reporter`, when given, hears
  // where an uncommitted output was left.
  bool Create(const std::string& path, TCreateMode mode = TCreateMode::Replace,
              const TSourceReach* fence = nullptr, TReporter* reporter = nullptr) {
    Close();  // a file still open gets its gathered pages first
    pages_ = 0;
    reporter_ = reporter;
    return file_.CreatePending(path, mode, fence);
  }
  // Finishes the file and gives it its name: false (reported to the
  // reporter) when either fails; the file stays under its temporary name.
  bool Commit();
  // Writes what is gathered and gives the file its full length (pages_
  // pages); false when it cannot.
  bool Finish() {
    if (!WriteBatch()) return false;
    const std::int64_t size = pages_ * kPageSize;
    return !file_.IsOpen() || file_.Size() == size || file_.SetSize(size);
  }
  // An output not committed is removed when it holds no page, else kept
  // under its temporary name, and the reporter told so.
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // Pages in the file: the page number the next page gets.
  std::int64_t Pages() const { return pages_; }
  // The first 8192 bytes of `page`.
  bool Append(std::span<const std::uint8_t> page);
  // The first 8192 bytes at each pointer, as Append would write them one
  // by one; a run of a batch or more goes to the file in one call, straight
  // from the caller's memory.
  bool AppendPages(std::span<const std::uint8_t* const> pages);
  // Pages at addresses the program must not read itself (a TKernelView):
  // written by the kernel in one call, after the pages gathered before
  // them. Written; SourceUnread when a page could not be read (nothing
  // counted: the pages can be appended again another way); OutputFailed.
  enum class TKernelAppend { Written, SourceUnread, OutputFailed };
  TKernelAppend AppendKernelPages(std::span<const std::uint8_t* const> pages);
  // False, writing nothing, when the file would pass kMaxDataFilePages.
  bool AppendZeroPages(std::int64_t count);
  // Overwrites the last page written; false when none was written.
  bool RewriteLast(std::span<const std::uint8_t> page);
  // Reads page n back; false when it cannot be read whole.
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) const;

 private:
  // Writes the gathered pages (they begin at page batchFirst_); false when
  // that fails (they are dropped).
  bool WriteBatch();
  TFileStream file_;
  TReporter* reporter_ = nullptr;
  std::int64_t pages_ = 0;       // pages in the file
  std::int64_t batchFirst_ = 0;  // page number of the first gathered page
  std::vector<std::uint8_t> batch_;  // pages batchFirst_ .. pages_ - 1, when not empty
  // Writes the pages at those addresses from page pages_ on in one call
  // (pages_ unchanged); false when that fails, errno telling why.
  bool WriteRun(std::span<const std::uint8_t* const> pages);
  std::vector<std::span<const std::uint8_t>> pieces_;  // WriteRun's pieces, room kept
};

// Records of a page-record file (a store's page file, stride 8196, or a
// data file, stride 8192) read in order kOutputBatchPages at a time: one
// read instead of one per page.
class TRecordReader {
 public:
  TRecordReader(const TFileStream& file, std::int64_t stride) : file_(file), stride_(stride) {}
  // The first `size` bytes (at most the stride) of record `index` where
  // the reader holds them, valid until the next call (no copy); null when
  // the file does not hold them.
  const std::uint8_t* View(std::int64_t index, std::size_t size);
  // Records index .. index + n - 1 (n at most `count`, at least 1) held at
  // once, each with at least `size` bytes: n, and `first` the first of them
  // (the others follow every stride bytes), valid until the next call; 0
  // when record `index` cannot be read.
  std::int64_t ViewRun(std::int64_t index, std::int64_t count, std::size_t size, const std::uint8_t*& first);
  std::int64_t Stride() const { return stride_; }
  const TFileStream& File() const { return file_; }

 private:
  // True when held_ holds `size` bytes of record `index`.
  bool Holds(std::int64_t index, std::size_t size) const;
  const TFileStream& file_;
  std::int64_t stride_;
  std::int64_t first_ = -1;         // record at the start of held_
  std::vector<std::uint8_t> held_;  // room for kOutputBatchPages records
  std::int64_t heldBytes_ = 0;      // the bytes read into held_ from record first_ on
  std::vector<std::uint8_t> alone_;  // a record read alone, after a shorter read of the batch
};

// What CopyRecords did: whether a record could not be read and which (its
// number may be negative: a record before the file), whether a write
// failed, and the last record, when all were copied (valid until the
// reader's next call; null otherwise).
struct TCopiedRecords {
  bool ReadFailed = false;
  std::int64_t Unread = 0;
  bool WriteFailed = false;
  const std::uint8_t* Last = nullptr;
};
// Appends to `output` the first 8192 bytes of the records from .. to - 1
// of `reader`, each of which must hold `size` bytes (8192, or the whole
// stride), those `keep` accepts (all when it is null), each page copied
// once: long runs without a filter by the kernel from the file's cache
// (TKernelView), the rest straight from the reader's memory.
// Stops at the first record it cannot read or the first failed write.
TCopiedRecords CopyRecords(TRecordReader& reader, std::int64_t from, std::int64_t to, std::size_t size,
                           TPageOutput& output, bool (*keep)(const std::uint8_t* page) = nullptr);
// CopyRecords's outcome as create-mdf and create-data-file report it: a
// record that could not be read is said with its number, a failed write
// with the output's page count; else the last record becomes `lastPage`.
// True when all were copied.
bool TakeCopied(const TCopiedRecords& copied, const TPageOutput& output, std::vector<std::uint8_t>& lastPage,
                TReporter& reporter);

// What a page-tail repair does when no trial passes the integrity check:
// write the last trial (the page's tail from the lead-in), write the page
// as it was, or leave the page alone.
// The output of an assembly command: the target's path (none when it is
// empty: no output was chosen), refused when the guard made of `source`
// (the store's source record), `inputs` and the target's permission to
// replace an existing file refuses it, or when the file system of the output has less
// free space than `dataBytes` (the bytes of pages that hold data), else
// created empty. Created is false after the refusal or the failure was
// reported.
struct TChosenOutput {
  std::optional<std::string> Path;
  bool Created = false;
};
TChosenOutput CreateChosenOutput(TPageOutput& output, const TOutputTarget& target,
                                 const std::optional<TSourceRecord>& source,
                                 const std::vector<std::string>& inputs, std::int64_t dataBytes,
                                 TReporter& reporter);

enum class TUnmendedTail { LastTrial, AsRead, Untouched };

enum class TTailResult {
  Failed,     // the index file could not be opened or the page not rewritten (reported)
  Mended,     // a trial passed and replaced the page
  Unmended,   // no trial passed; the page was treated as TUnmendedTail says
};

// The page-tail repair of the last page written before the fragment of
// fragment record `fragmentNo` of the fragment index file: the page (held in
// lastPage, 8192 bytes) mended from that fragment's lead-in, rewritten in
// place and kept in lastPage. Failed, after its message, when the index
// file cannot be opened ("系统异常错误3", the output then closed) or the
// page cannot be rewritten.
TTailResult RepairPageTail(TPageOutput& output, std::vector<std::uint8_t>& lastPage, const std::string& indexPath,
                           std::int32_t fragmentNo, std::int32_t sectorsPerCluster, TUnmendedTail unmended,
                           TReporter& reporter);

}  // namespace kestrav
