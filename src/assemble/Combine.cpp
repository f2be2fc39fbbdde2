#include "assemble/Combine.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "assemble/CreateMdf.h"
#include "assemble/CutPages.h"
#include "assemble/PageOutput.h"
#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Messages.h"

namespace kestrav {

namespace {

// The output of a write: Written when it was created, NotStarted when no
// path was chosen, Failed after its message.
TWriteStatus CreateOutput(const TStore& store, const TWriteOptions& options, std::int64_t dataPages,
                          TPageOutput& output, TReporter& reporter) {
  const TChosenOutput chosen =
      CreateChosenOutput(output, options.Output, store.Source, options.Inputs, dataPages * kPageSize, reporter);
  if (!chosen.Path) return TWriteStatus::NotStarted;
  return chosen.Created ? TWriteStatus::Written : TWriteStatus::Failed;
}

// ---- Combine MDF ----

class CombineRun {
 public:
  CombineRun(const TStore& store, const TDataFile& file, const TFragmentList& list, const TWriteOptions& options,
             TReporter& reporter)
      : St(store), F(file), items_(list), O(options), R(reporter) {}

  TWriteStatus Execute() {
    if (items_.empty() || items_.front().FirstPage != 0) return TWriteStatus::NotStarted;
    // Items that overlap would put pages at the wrong place.
    for (std::size_t s = 1; s < items_.size(); ++s)
      if (items_[s].FirstPage < items_[s - 1].EndPage) {
        R.Message(msg::kError);
        return TWriteStatus::Overlapping;
      }
    // A size the file cannot have, or an item beyond the declared size, is
    // refused before anything is written.
    const std::int64_t limit = DataFilePageLimit(St.Source);
    if (F.DeclaredFilePages > limit) {
      R.Message(msg::kDeclaredSizeTooLarge + std::to_string(F.DeclaredFilePages));
      return TWriteStatus::Failed;
    }
    const std::int64_t end = F.DeclaredFilePages > 0 ? F.DeclaredFilePages : limit;
    std::int64_t dataPages = F.HeadPageCount;
    for (std::size_t s = 1; s < items_.size(); ++s) {
      if (items_[s].FirstPage < 0 || items_[s].EndPage > end) {
        R.Message(msg::kRowBeyondDeclaredSize + std::to_string(items_[s].Row));
        return TWriteStatus::Failed;
      }
      dataPages += RoundHalfEven(items_[s].SizeKb, 8);
    }
    if (const TWriteStatus created = CreateOutput(St, O, dataPages, output_, R);
        created != TWriteStatus::Written)
      return created;
    for (std::size_t s = 0; s < items_.size(); ++s) {
      if (items_.size() >= 2)
        R.Percent(GaugePercent(static_cast<std::int64_t>(s), static_cast<std::int64_t>(items_.size()) - 1));
      if (!(s == 0 ? WriteHeadRun() : WriteFragment(s)) || !MendLastPage(s)) {
        output_.Close();
        return TWriteStatus::Failed;
      }
      R.Yield();
    }
    // Zero pages up to the declared size.
    if (items_.back().EndPage < F.DeclaredFilePages &&
        !Written(output_.AppendZeroPages(F.DeclaredFilePages - items_.back().EndPage)))
      return TWriteStatus::Failed;
    if (!Written(output_.Finish()) || !output_.Commit()) return TWriteStatus::Failed;
    R.Line(msg::kCombined);
    return TWriteStatus::Written;
  }

 private:
  bool WriteHeadRun() {
    TRecordReader reader(F.DataFileStream, F.PageRecordSize);
    return Copied(CopyRecords(reader, 0, F.HeadPageCount, kPageSize, output_), msg::kReadHeadFileError);
  }

  bool WriteFragment(std::size_t s) {
    const TListEntry& item = items_[s];
    const std::int64_t p = items_[s - 1].EndPage, f = item.FirstPage;
    if (p < f && !Written(output_.AppendZeroPages(f - p))) return false;
    const auto row = static_cast<std::int32_t>(item.Row);
    const std::int64_t n = RoundHalfEven(item.SizeKb, 8);
    const std::int64_t e = St.Row(row).FilePos;
    TRecordReader reader(St.FragmentFileStream, kPageRecordSize);
    return Copied(CopyRecords(reader, e - n, e, kPageSize, output_), msg::kReadFileError);
  }

  // The last page of item s may have been cut where its piece ended on the
  // volume: mended by evidence, the item after it (when it touches) the
  // expected place of its tail; what evidence leaves open is said.
  bool MendLastPage(std::size_t s) {
    if (mender_.Trials() == 0 || items_[s].EndPage <= items_[s].FirstPage) return true;
    const bool touches = s + 1 < items_.size() && items_[s + 1].FirstPage == items_[s].EndPage;
    const auto next = touches ? static_cast<std::int32_t>(items_[s + 1].Row) : 0;
    const auto pageNo = static_cast<std::int32_t>(items_[s].EndPage - 1);
    const std::vector<std::uint8_t> asRead = lastPage_;
    const TCutPageFix fix = mender_.Mend(lastPage_, pageNo, next, LastPageSector(St, F, items_[s]));
    if (fix.Outcome == TCutOutcome::Failed) {
      ReportMendFailed(R);
      output_.Close();
      return false;
    }
    if (const std::string line = CutPageLine(pageNo, fix); !line.empty()) R.Line(line);
    if (lastPage_ == asRead) return true;
    return Written(output_.RewriteLast(lastPage_));
  }

  bool Written(bool ok) {
    if (!ok) {
      R.Message(msg::kOutputWriteFailed + std::to_string(output_.Pages()));
      output_.Close();
    }
    return ok;
  }
  // True when the records were all copied (the last becomes the last
  // page); else the output is closed and `unread` or the write failure said.
  bool Copied(const TCopiedRecords& copied, const char* unread) {
    if (copied.ReadFailed) {
      R.Message(unread);
      output_.Close();
      return false;
    }
    if (!Written(!copied.WriteFailed)) return false;
    if (copied.Last) std::copy_n(copied.Last, kPageSize, lastPage_.begin());
    return true;
  }

  const TStore& St;
  const TDataFile& F;
  const TFragmentList& items_;
  const TWriteOptions& O;
  TReporter& R;
  TPageOutput output_;
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
  TCutPageMender mender_{St, static_cast<std::uint16_t>(St.FileId)};
};

}  // namespace

std::vector<TMendedPage> MendedPages(const TStore& store, const TDataFile& file, const TFragmentList& list,
                                     TReporter& reporter) {
  std::vector<TMendedPage> mended;
  TCutPageMender mender(store, static_cast<std::uint16_t>(store.FileId));
  if (mender.Trials() == 0) return mended;
  std::vector<std::uint8_t> last(kPageSize, 0);
  for (std::size_t s = 0; s < list.size(); ++s) {
    const TListEntry& item = list[s];
    if (item.EndPage <= item.FirstPage) continue;
    // The last page of the item: of the head run, or the last record of its
    // fragment.
    TMendedPage page;
    page.InHeadPageFile = item.Row == 0;
    if (page.InHeadPageFile) {
      page.Record = std::int64_t{file.HeadPageCount} - 1;
      if (page.Record < 0 || file.PageRecordSize < kPageSize ||
          file.DataFileStream.ReadAt(page.Record * file.PageRecordSize, last) != kPageSize)
        continue;
    } else {
      if (item.Row < 1 || item.Row > store.FragmentCount()) continue;
      page.Record = std::int64_t{store.Row(static_cast<std::int32_t>(item.Row)).FilePos} - 1;
      if (page.Record < 0 || store.FragmentFileStream.ReadAt(page.Record * kPageRecordSize, last) != kPageSize)
        continue;
    }
    const bool touches = s + 1 < list.size() && list[s + 1].FirstPage == item.EndPage;
    const auto next = touches ? static_cast<std::int32_t>(list[s + 1].Row) : 0;
    std::vector<std::uint8_t> trial = last;
    const TCutPageFix fix =
        mender.Mend(trial, static_cast<std::int32_t>(item.EndPage - 1), next, LastPageSector(store, file, item));
    if (fix.Outcome == TCutOutcome::Failed) {
      reporter.Message(msg::kFileOpenFailed);
      break;
    }
    if (trial == last || (fix.Outcome != TCutOutcome::Mended && fix.Outcome != TCutOutcome::Ambiguous)) continue;
    page.Page = std::move(trial);
    mended.push_back(std::move(page));
  }
  return mended;
}

namespace {

// ---- Create data file ----

class CreateDataFileRun {
 public:
  CreateDataFileRun(const TStore& store, const TDataFile& file, const TWriteOptions& options, TReporter& reporter)
      : St(store), F(file), O(options), R(reporter) {}

  TWriteStatus Execute() {
    if (const TWriteStatus created = CreateOutput(St, O, DataPages(), output_, R);
        created != TWriteStatus::Written)
      return created;
    if (!CopyHeadPageFile() || !CopyFragments()) {
      output_.Close();
      return TWriteStatus::Failed;
    }
    if (!output_.Commit()) return TWriteStatus::Failed;
    R.Message(msg::kCheckDone);
    return TWriteStatus::Written;
  }

 private:
  // At most the pages written: the head page file's, and every page of the
  // rows that are copied.
  std::int64_t DataPages() const {
    const std::int64_t size = F.DataFileStream.IsOpen() ? F.DataFileStream.Size() : 0;
    std::int64_t pages = RoundHalfEven(std::max<std::int64_t>(size, 0), kPageRecordSize);
    for (const TFragmentRow& row : St.FragmentTable)
      if (row.Length > 0 && std::int64_t{row.Length} + row.PageId <= kLastDataFileEndPage) pages += row.Length;
    return pages;
  }

  // Every page of the head page file, whatever its type.
  bool CopyHeadPageFile() {
    const std::int64_t size = F.DataFileStream.IsOpen() ? F.DataFileStream.Size() : 0;
    const std::int64_t records = RoundHalfEven(std::max<std::int64_t>(size, 0), kPageRecordSize);
    TRecordReader reader(F.DataFileStream, kPageRecordSize);
    return Copied(CopyRecords(reader, 0, records, kPageRecordSize, output_));
  }

  // The data and text pages of each row, in row order.
  bool CopyFragments() {
    TRecordReader reader(St.FragmentFileStream, kPageRecordSize);
    for (std::int32_t r = 1; r <= St.FragmentCount(); ++r) {
      if (!RepairLastPage()) return false;
      const TFragmentRow& row = St.FragmentTable[static_cast<std::size_t>(r - 1)];
      if (std::int64_t{row.Length} + row.PageId > kLastDataFileEndPage) continue;
      // Data and text pages only; the last record read, whatever its type,
      // is the page a repair mends.
      const auto dataOrText = [](const std::uint8_t* page) {
        return page[1] == PageType::Data || page[1] == PageType::Text;
      };
      if (!Copied(CopyRecords(reader, std::int64_t{row.FilePos} - row.Length, row.FilePos, kPageRecordSize, output_,
                              dataOrText)))
        return false;
    }
    return true;
  }

  // A data or text page written last may have been cut where its fragment
  // ended: mended by evidence, the fragments that start with the page
  // after it the expected places of its tail. A page evidence cannot mend
  // stays as read.
  bool RepairLastPage() {
    const std::uint8_t type = lastPage_[1];
    if ((type != PageType::Data && type != PageType::Text) || mender_.Trials() == 0 || output_.Pages() == 0)
      return true;
    const std::int32_t pageNo = ByteReader(lastPage_).I32(32);
    const std::vector<std::uint8_t> asRead = lastPage_;
    const TCutPageFix fix = mender_.Mend(lastPage_, pageNo, 0);
    if (fix.Outcome == TCutOutcome::Failed) {
      ReportMendFailed(R);
      output_.Close();
      return false;
    }
    if (fix.Outcome != TCutOutcome::Mended && fix.Outcome != TCutOutcome::Ambiguous) lastPage_ = asRead;
    if (lastPage_ == asRead) return true;
    return Written(output_.RewriteLast(lastPage_));
  }

  bool Written(bool ok) {
    if (!ok) R.Message(msg::kOutputWriteFailed + std::to_string(output_.Pages()));
    return ok;
  }
  // True when the records were all copied; the last becomes the last page.
  bool Copied(const TCopiedRecords& copied) { return TakeCopied(copied, output_, lastPage_, R); }

  const TStore& St;
  const TDataFile& F;
  const TWriteOptions& O;
  TReporter& R;
  TPageOutput output_;
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
  TCutPageMender mender_{St, static_cast<std::uint16_t>(St.FileId)};
};

}  // namespace

TWriteStatus CombineMdf(const TStore& store, const TDataFile& file, const TFragmentList& list,
                        const TWriteOptions& options, TReporter& reporter) {
  return CombineRun(store, file, list, options, reporter).Execute();
}

TWriteStatus CreateDataFile(const TStore& store, const TDataFile& file, const TWriteOptions& options,
                            TReporter& reporter) {
  return CreateDataFileRun(store, file, options, reporter).Execute();
}

TChosenFragments ChosenFragments(const TStore& store, const TDataFile& file, const TFragmentList& list,
                                 TReporter& reporter) {
  TFragmentList sorted = list;
  SortByFirstPage(sorted);
  std::vector<std::int64_t> rows;
  for (const TListEntry& entry : sorted) rows.push_back(entry.Row);
  TChosenFragments fragments;
  fragments.FragmentFile = &store.FragmentFileStream;
  fragments.Records =
      FragmentRecords(store.FragmentTable, rows, PageRecordCount(store.FragmentFileStream));
  for (TMendedPage& page : MendedPages(store, file, sorted, reporter))
    (page.InHeadPageFile ? fragments.MendedHeadRecords : fragments.MendedFragmentRecords)[page.Record] =
        std::move(page.Page);
  return fragments;
}

}  // namespace kestrav
