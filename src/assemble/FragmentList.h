// The fragment list (ListView4) as the assembly tools read it, and the
// output file they write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/FileStream.h"

namespace kestrav {

class Tfrmfindmdffile;

// Columns of the fragment list; column 0 is the caption.
enum TFragmentListColumn {
  kListNo = 0,          // "序号"
  kListStartSector = 1, // "开始扇区", always "0"
  kListRow = 2,         // "结束扇区": the fragment's row of FragmentTable, 0 for the head run
  kListSizeKb = 3,      // "碎片大小(KB)": pages * 8
  kListFirstPage = 4,   // "起始页面号"
  kListEndPage = 5,     // "结束页面号": first page + pages
  kListNote = 6,        // "备注"
};

// The cell of `column` as a number. A text that is not a number throws the
// platform's conversion error.
std::int64_t ListNumber(const TListItem& item, int column);

// One item of the list as the commands read it, in list order.
struct TListEntry {
  std::int64_t FirstPage = 0;
  std::int64_t EndPage = 0;
  std::int64_t SizeKb = 0;
  std::int64_t Row = 0;
};
std::vector<TListEntry> ReadFragmentList(const TListView& list);

// True when `path` names a file the window reads from: the scanned source,
// the current database file and further page streams, or a file of the
// open store. Creating an output there would empty it.
bool IsAssemblyInput(const Tfrmfindmdffile& form, const std::string& path);

// An output data file of 8192-byte pages, written by appending; only the
// last page is ever rewritten. Every call returns false after a failed
// write, leaving the pages written so far.
class TPageOutput {
 public:
  bool Create(const std::string& path) { pages_ = 0; return file_.Create(path); }
  void Close() { file_.Close(); }
  std::int64_t Pages() const { return pages_; }
  // The first 8192 bytes of `page`.
  bool Append(std::span<const std::uint8_t> page);
  bool AppendZeroPages(std::int64_t count);
  // Overwrites the last page written; false when none was written.
  bool RewriteLast(std::span<const std::uint8_t> page);

 private:
  TFileStream file_;
  std::int64_t pages_ = 0;  // pages in the file
};

}  // namespace kestrav
