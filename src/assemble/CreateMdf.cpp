#include "assemble/CreateMdf.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "assemble/CutPages.h"
#include "assemble/PageOutput.h"
#include "format/Allocation.h"
#include "format/FreedPages.h"
#include "format/Page.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace kestrav {

std::int32_t PageTailTrialCount(std::int32_t SectorsPerCluster) {
  if (SectorsPerCluster <= 0 || SectorsPerCluster >= 16) return 0;
  return static_cast<std::int32_t>(RoundHalfEven(16, SectorsPerCluster));
}

TTailRepair MendPageTail(std::span<const std::uint8_t> LastPage, std::span<const std::uint8_t> LeadIn,
                         std::int32_t SectorsPerCluster, std::span<std::uint8_t> Trial) {
  TTailRepair result;
  const std::size_t kept = std::min(LastPage.size(), Trial.size());
  std::copy_n(LastPage.begin(), kept, Trial.begin());
  const std::int32_t trials = PageTailTrialCount(SectorsPerCluster);
  if (trials == 0 || LastPage.size() < kPageSize || Trial.size() < kPageSize || LeadIn.size() < kLeadInSize)
    return result;
  const std::size_t clusterBytes = static_cast<std::size_t>(SectorsPerCluster) * kSectorSize;
  // A page with torn-page bits or a checksum is judged by them; a page with
  // neither, whose every trial would pass that test, by its own structure.
  result.Structural = !PageHasProtection(LastPage);
  const auto passes = [&](std::span<const std::uint8_t> page) {
    return result.Structural ? CheckPageStructure(page) : CheckPageIntegrity(page);
  };
  for (std::int32_t t = 0; t < trials; ++t) {
    // The tail never exceeds the lead-in: (trials - 1) clusters are at most
    // 15 sectors for every cluster size below 16.
    const std::size_t tail = std::min(static_cast<std::size_t>(t) * clusterBytes, std::size_t{kLeadInSize});
    std::copy_n(LastPage.begin(), kPageSize - tail, Trial.begin());
    std::copy_n(LeadIn.begin() + static_cast<std::ptrdiff_t>(kLeadInSize - tail), tail,
                Trial.begin() + static_cast<std::ptrdiff_t>(kPageSize - tail));
    ++result.Examined;
    if (passes(Trial.first(kPageSize))) {
      result.Passed = t;
      break;
    }
  }
  // Nothing in a page without protection says that the last trial is
  // better than the page as read: it stays as read.
  if (result.Passed < 0 && result.Structural) std::copy_n(LastPage.begin(), kPageSize, Trial.begin());
  return result;
}

bool LiesInVolumeOrder(std::int32_t AtA, std::int32_t PageA, std::int32_t AtB, std::int32_t PageB) {
  const std::int64_t pages = RoundHalfEven(std::int64_t{AtB} - AtA, 16);
  return pages == std::int64_t{PageB} - PageA;
}

std::string TAskedRows::NextRow(std::int64_t) {
  // A cancelled question gives its default text, as the platform's input box does.
  return reporter_.AskText(msg::kAskRowCaption, msg::kAskRowPrompt, msg::kFinishRow).value_or(msg::kFinishRow);
}

std::string TListedRows::NextRow(std::int64_t) {
  return next_ < rows_.size() ? rows_[next_++] : std::string(msg::kFinishRow);
}

std::int64_t DataFileEndPage(const TStore& store, const TDataFile& file) {
  return file.DeclaredFilePages > 0 ? std::int64_t{file.DeclaredFilePages} : DataFilePageLimit(store.Source);
}

std::string TNextFragmentRows::NextRow(std::int64_t pagesWritten) {
  if (pagesWritten == lastPages_) return msg::kFinishRow;  // no progress: stop
  lastPages_ = pagesWritten;
  std::int64_t best = -1, bestPage = 0, bestLength = 0;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::int64_t page = table_[i].PageId, length = table_[i].Length;
    if (length < 1 || page < pagesWritten || page + length > endPage_) continue;
    if (best < 0 || page < bestPage || (page == bestPage && length > bestLength)) {
      best = static_cast<std::int64_t>(i) + 1;
      bestPage = page;
      bestLength = length;
    }
  }
  return best < 0 ? std::string(msg::kFinishRow) : std::to_string(best);
}

namespace {

// Rows of the fragment table whose first page is the next page needed.
struct TCandidates {
  std::vector<std::int32_t> Rows;
  std::vector<std::int32_t> MultiPageRows;  // those with more than one page
};

// One run of Create MDF. The output is open from its creation to the size
// check and is closed however the run ends; pages written stay.
class CreateMdfRun {
 public:
  CreateMdfRun(const TStore& store, const TDataFile& file, const TCreateMdfOptions& options, TReporter& reporter)
      : St(store), F(file), O(options), R(reporter) {}

  TCreateMdfResult Execute() {
    if (F.DeclaredFilePages > DataFilePageLimit(St.Source)) {
      R.Message(msg::kDeclaredSizeTooLarge + std::to_string(F.DeclaredFilePages));
      return result_;
    }
    if (Prepare() && CopyHeadPages() && AssemblePages() && MendLast(0)) CheckSize();
    result_.PagesWritten = output_.Pages();
    return result_;
  }

 private:
  bool Prepare();
  bool CopyHeadPages();
  bool AssemblePages();
  TCandidates FindCandidates();
  // The pages of the fragments that begin after the output's end (within
  // the declared size): logged and counted in the result.
  void SayLeftOut();
  // The row named; nullopt when the loop finishes ("00000"), 0 after
  // refusing a row outside the fragment table. A text that is not a number
  // throws the platform's conversion error.
  std::optional<std::int32_t> AskRow();
  bool TakeCandidate(std::int32_t r);
  bool AppendNamedRows(std::int32_t r);
  void CheckSize();

  // The last page written may have been cut where its piece ended on the
  // volume: mended by evidence (CutPages), `nextRow` (0: none) the
  // fragment that follows it, the expected place of its tail. False after
  // a failed rewrite (reported).
  bool MendLast(std::int32_t nextRow);
  // Appends the row's records filepos - length to filepos - 1 of the
  // fragment file; the last page becomes the last of them.
  bool AppendRowPages(std::int32_t r);
  bool Written(bool ok) {
    if (!ok) R.Message(msg::kOutputWriteFailed + std::to_string(output_.Pages()));
    return ok;
  }
  // True when the records were all copied; the last becomes the last page.
  bool Copied(const TCopiedRecords& copied) { return TakeCopied(copied, output_, lastPage_, R); }
  void Log(const std::string& line) { R.Line(line); }
  // The row ends at or before the end page.
  bool Fits(const TFragmentRow& row) const {
    return row.PageId >= 0 && std::int64_t{row.PageId} + row.Length <= endPage_;
  }
  // The pages that hold data at most: the head page file's and those of
  // every row that fits, no more than the end page.
  std::int64_t DataPages() const;

  const TStore& St;
  const TDataFile& F;
  const TCreateMdfOptions& O;
  TReporter& R;
  TCreateMdfResult result_;
  const std::int64_t endPage_ = DataFileEndPage(St, F);

  TPageOutput output_;  // Pages(): the page number the next page must have
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
  std::int64_t lastPageSector_ = -1;  // where the last page written began on the volume (-1: unknown)
  TCutPageMender mender_{St, static_cast<std::uint16_t>(St.FileId)};
};

bool CreateMdfRun::MendLast(std::int32_t nextRow) {
  if (mender_.Trials() == 0 || output_.Pages() == 0) return true;
  const auto pageNo = static_cast<std::int32_t>(output_.Pages() - 1);
  const std::vector<std::uint8_t> asRead = lastPage_;
  const TCutPageFix fix = mender_.Mend(lastPage_, pageNo, nextRow, lastPageSector_);
  if (fix.Outcome == TCutOutcome::Failed) {
    ReportMendFailed(R);
    output_.Close();
    return false;
  }
  if (const std::string line = CutPageLine(pageNo, fix); !line.empty()) Log(line);
  return lastPage_ == asRead || Written(output_.RewriteLast(lastPage_));
}

bool CreateMdfRun::Prepare() {
  const TChosenOutput chosen =
      CreateChosenOutput(output_, O.Output, St.Source, O.Inputs, DataPages() * kPageSize, R);
  if (!chosen.Path) {
    result_.Status = TCreateMdfStatus::Cancelled;
    return false;
  }
  result_.OutputPath = *chosen.Path;
  return chosen.Created;
}

std::int64_t CreateMdfRun::DataPages() const {
  const std::int64_t stride = F.PageRecordSize == kPageSize ? kPageSize : kPageRecordSize;
  const std::int64_t size = F.DataFileStream.IsOpen() ? F.DataFileStream.Size() : 0;
  const std::int64_t head = RoundHalfEven(std::max<std::int64_t>(size, 0), stride);
  std::int64_t fragments = 0;
  for (const TFragmentRow& row : St.FragmentTable)
    if (row.Length > 0 && Fits(row)) fragments += row.Length;
  return head + std::min(fragments, std::max<std::int64_t>(endPage_ - head, 0));
}

bool CreateMdfRun::CopyHeadPages() {
  // The stride of the current database file: 8196 for a head page file,
  // 8192 for a plain data file (after browsing one or after an automatic
  // run), whatever the mode.
  const std::int64_t stride = F.PageRecordSize == kPageSize ? kPageSize : kPageRecordSize;
  const std::int64_t size = F.DataFileStream.IsOpen() ? F.DataFileStream.Size() : 0;
  const std::int64_t records = RoundHalfEven(std::max<std::int64_t>(size, 0), stride);
  TRecordReader reader(F.DataFileStream, stride);
  if (!Copied(CopyRecords(reader, 0, records, static_cast<std::size_t>(stride), output_))) return false;
  TListEntry head;
  lastPageSector_ = LastPageSector(St, F, head);
  Log(msg::AppendedLine(output_.Pages()));
  return true;
}

bool CreateMdfRun::AssemblePages() {
  for (;;) {
    const TCandidates found = FindCandidates();
    const std::size_t count = found.Rows.size();
    std::optional<std::int32_t> take;
    bool ask = false;
    if (count == 1) {
      take = found.Rows.front();
    } else if (count > 1 && !O.Manual && found.MultiPageRows.size() == 1) {
      take = found.MultiPageRows.front();
    } else if (count > 1) {
      R.Message(msg::kSeveralCandidates);
      ask = true;
    } else if (O.Manual) {
      Log(msg::kNoCandidate);
      ask = true;
    } else {
      // The automatic mode ends at the first page no fragment starts with;
      // the fragments of later pages it leaves out are said.
      SayLeftOut();
      return true;
    }
    if (take) {
      if (!TakeCandidate(*take)) return false;
      continue;
    }
    if (ask) {
      const auto named = AskRow();
      if (!named) return true;
      if (*named == 0 || !AppendNamedRows(*named)) return false;
    }
  }
}

void CreateMdfRun::SayLeftOut() {
  const std::int64_t next = output_.Pages();
  std::int64_t pages = 0, fragments = 0;
  for (std::int32_t r = 1; r <= St.FragmentCount(); ++r) {
    const TFragmentRow& row = St.Row(r);
    if (row.PageId <= next || row.Length < 1 || !Fits(row)) continue;
    pages += row.Length;
    ++fragments;
  }
  result_.PagesLeftOut = pages;
  if (fragments > 0) Log(msg::LeftOutPagesLine(next, pages, fragments));
}

TCandidates CreateMdfRun::FindCandidates() {
  TCandidates found;
  const std::int64_t next = output_.Pages();
  for (std::int32_t r = 1; r <= St.FragmentCount(); ++r) {
    const TFragmentRow& row = St.Row(r);
    if (row.PageId != next) continue;
    // A row without pages can never move the output on: taking it would
    // find it again for ever. A row past the declared size is no part of
    // the file.
    if (row.Length < 1 || !Fits(row)) continue;
    Log(msg::CandidateLine(next, r, row.Length));
    found.Rows.push_back(r);
    if (row.Length > 1) found.MultiPageRows.push_back(r);
  }
  if (!found.Rows.empty())
    Log(msg::CandidatesLine(next, static_cast<std::int64_t>(found.Rows.size()),
                            static_cast<std::int64_t>(found.MultiPageRows.size())));
  return found;
}

std::optional<std::int32_t> CreateMdfRun::AskRow() {
  TAskedRows asked(R);
  TRowChooser& chooser = O.Chooser ? *O.Chooser : asked;
  const std::string text = chooser.NextRow(output_.Pages());
  if (text == msg::kFinishRow) return std::nullopt;
  Log(msg::kChosenRow + text);
  const std::int32_t r = StrToInt(text);
  if (r < 1 || r > St.FragmentCount()) {
    R.Message(msg::kRowNotInTable + text);
    return 0;
  }
  return r;
}

bool CreateMdfRun::TakeCandidate(std::int32_t r) {
  // The page before the fragment may have been cut where its cluster ended;
  // nothing to mend before the first page.
  if (!MendLast(r) || !AppendRowPages(r)) return false;
  Log(msg::AppendedLine(output_.Pages()));
  return true;
}

bool CreateMdfRun::AppendNamedRows(std::int32_t r) {
  for (;;) {
    const TFragmentRow& row = St.Row(r);
    if (!Fits(row)) {
      R.Message(msg::kRowBeyondDeclaredSize + std::to_string(r));
      return false;
    }
    // A row that starts at or below the next page is appended as it is.
    if (row.PageId > output_.Pages()) {
      // The page before the gap may be cut; its tail is not where the
      // named row starts.
      if (!MendLast(0) || !Written(output_.AppendZeroPages(row.PageId - output_.Pages()))) return false;
      // The last page written is a zero page: a repair that follows mends
      // it, not the page before the gap.
      std::fill(lastPage_.begin(), lastPage_.end(), 0);
      lastPageSector_ = -1;
    } else if (row.PageId == output_.Pages() && !MendLast(r)) {
      // A named row that continues the last page written: that page may
      // have been cut where its cluster ended, as before a candidate.
      return false;
    }
    if (!AppendRowPages(r)) return false;
    Log(msg::NamedRowLine(r, row.Length, output_.Pages()));
    // The rows that follow on the volume in page order are appended too.
    if (r >= St.FragmentCount()) return true;
    const TFragmentRow& next = St.Row(r + 1);
    if (!Fits(next) || !LiesInVolumeOrder(row.At, row.PageId, next.At, next.PageId)) return true;
    ++r;
  }
}

void CreateMdfRun::CheckSize() {
  if (!Written(output_.Finish())) {
    output_.Close();
    return;
  }
  std::vector<std::uint8_t> page0(kPageSize, 0);
  if (!output_.ReadPage(0, page0)) {
    R.Message(msg::kReadBackFailed);
    output_.Close();
    return;
  }
  FixTornBits(page0);
  std::int32_t declared = 0;
  result_.Status = TCreateMdfStatus::SizeUnknown;
  if (ReadFilePageCount(page0, declared) == 0) {
    if (declared == output_.Pages()) {
      R.Message(msg::kSizeEqual);
      result_.Status = TCreateMdfStatus::SizeConfirmed;
    } else {
      R.Message(msg::kSizeDiffers + std::to_string(std::int64_t{declared} * kPageSize));
      result_.Status = TCreateMdfStatus::SizeDiffers;
      if (declared > output_.Pages()) {
        const TMissingTail& tail = result_.MissingTail = DescribeMissingTail(
            [this](std::int64_t n, std::span<std::uint8_t> page) { return output_.ReadPage(n, page); },
            output_.Pages(), declared);
        Log(msg::MissingTailLine(tail.Missing, tail.Free, tail.Held, tail.Unknown));
      }
    }
  }
  if (!output_.Commit()) {
    result_.Status = TCreateMdfStatus::Failed;
    return;
  }
  R.Message(msg::kCheckDone);
}

bool CreateMdfRun::AppendRowPages(std::int32_t r) {
  const TFragmentRow& row = St.Row(r);
  const std::int64_t first = std::int64_t{row.FilePos} - row.Length;
  TRecordReader reader(St.FragmentFileStream, kPageRecordSize);
  TListEntry item;
  item.Row = r;
  lastPageSector_ = LastPageSector(St, F, item);
  return Copied(CopyRecords(reader, first, row.FilePos, kPageRecordSize, output_));
}

}  // namespace

TMissingTail DescribeMissingTail(const std::function<bool(std::int64_t, std::span<std::uint8_t>)>& ReadPage,
                                 std::int64_t PagesWritten, std::int64_t DeclaredPages) {
  TMissingTail tail;
  std::vector<std::uint8_t> pfs(kPageSize);
  // One PFS interval at a time: an interval whose PFS page is not written or
  // not sound is counted whole, so a declared size of 2^31 pages costs no
  // more than the PFS pages the output holds.
  for (std::int64_t p = std::max<std::int64_t>(PagesWritten, 0); p < DeclaredPages;) {
    // Declared sizes are 32-bit: so is every page number here.
    const std::int64_t at = PfsPageOf(static_cast<std::int32_t>(p));
    const std::int64_t first = at == 1 ? 0 : at;  // the first page it describes
    const std::int64_t end = std::min<std::int64_t>(first + kPfsInterval, DeclaredPages);
    bool sound = false;
    if (at < PagesWritten && ReadPage(at, pfs) && CheckPageIntegrity(pfs)) {
      FixTornBits(pfs);
      const TPageHeader h = ParsePageHeader(pfs);
      sound = h.m_type == PageType::Pfs && h.m_pageId.PageNo == at;
    }
    const std::span<const std::uint8_t> bytes = sound ? PfsBytes(pfs) : std::span<const std::uint8_t>();
    tail.Missing += end - p;
    const auto described = std::min<std::int64_t>(end, first + static_cast<std::int64_t>(bytes.size()));
    tail.Unknown += end - std::max(p, described);
    for (; p < described; ++p) {
      if (bytes[static_cast<std::size_t>(p - first)] & kPfsAllocated) ++tail.Held;
      else ++tail.Free;
    }
    p = end;
  }
  return tail;
}

TCreateMdfResult CreateMdf(const TStore& store, const TDataFile& file, const TCreateMdfOptions& options,
                           TReporter& reporter) {
  return CreateMdfRun(store, file, options, reporter).Execute();
}

}  // namespace kestrav
