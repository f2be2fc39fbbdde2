// Combine MDF (Button8) and Create data file (Button10): two more ways of
// writing a data file from the open fragment store.
//
// Combine MDF writes the items of the fragment list in list order (sorted
// by first page): the head run, then each fragment, zero pages in every
// gap and up to the declared size, the page at each boundary where two
// items touch mended from the lead-in of the second.
//
// Create data file writes the whole head page file and then the data and
// text pages of every fragment in the order of the fragment table: every
// row-bearing page the scan found, for the browser, not in page order.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Form.h"
#include "assemble/CreateMdf.h"
#include "assemble/FragmentList.h"
#include "format/Page.h"
#include "platform/Formats.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "scan/Scan.h"
#include "scan/Store.h"

namespace kestrav {

namespace {

constexpr char kCombineTitle[] = "保存MDF文件,请注意别保存到原数据所在盘，防止覆盖";
constexpr char kSaveTitle[] = "保存MDF文件";
constexpr char kCreateFailed[] = "error,无法创建文件";
constexpr char kError[] = "error";
constexpr char kReadHeadFileError[] = "read headfile error";
constexpr char kReadFileError[] = "read file error";
constexpr char kCombined[] = "组合完毕";
constexpr char kRecordReadFailed[] = "error,读取碎片文件失败page";
constexpr char kRepairFailed[] = "系统异常错误3";
constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";
constexpr char kWriteFailed[] = "error,写入组合文件失败page";

enum FragmentColumn { kColFilePos = 1, kColLength = 2, kColPageId = 3 };

// Fragments that end beyond this page are left out of a created data file.
constexpr std::int64_t kLastDataFileEndPage = 557825;

constexpr std::uint8_t kDataPage = 1, kTextPage = 3;

std::string Decimal(std::int64_t v) { return std::to_string(v); }

// The output's name as proposed: the physical file name, cut after its
// last separator of either kind.
std::string ProposedName(const Tfrmfindmdffile& form) { return ExtractFileName(Trim(form.edtfilename.Text())); }

// Save dialog, identity check and creation; false when nothing is written.
bool CreateOutput(Tfrmfindmdffile& form, const char* title, TPageOutput& output) {
  const auto chosen = form.Host.SaveDialog(title, ProposedName(form));
  if (!chosen) return false;
  if (IsAssemblyInput(form, *chosen)) {
    form.Host.ShowMessage(kOutputIsInput + *chosen);
    return false;
  }
  if (!output.Create(*chosen)) {
    form.Host.ShowMessage(kCreateFailed);
    return false;
  }
  return true;
}

// ---- Combine MDF ----

class CombineRun {
 public:
  explicit CombineRun(Tfrmfindmdffile& form) : F(form), S(form.State) {}

  void Execute() {
    if (F.ListView4.Items().empty()) return;
    // 1.
    F.Memo3.Clear();
    items_ = ReadFragmentList(F.ListView4);
    if (items_.front().FirstPage != 0) return;
    // Items that overlap would put pages at the wrong place.
    for (std::size_t s = 1; s < items_.size(); ++s)
      if (items_[s].FirstPage < items_[s - 1].EndPage) {
        F.Host.ShowMessage(kError);
        return;
      }
    // 2.
    if (!CreateOutput(F, kCombineTitle, output_)) return;
    // 3.
    for (std::size_t s = 0; s < items_.size(); ++s) {
      if (items_.size() >= 2)
        F.Gauge.SetProgress(static_cast<int>(RoundHalfEven(static_cast<std::int64_t>(s) * 100,
                                                                static_cast<std::int64_t>(items_.size()) - 1)));
      if (!(s == 0 ? WriteHeadRun() : WriteFragment(s))) {
        output_.Close();
        return;
      }
      F.ProcessMessages();
    }
    // 4.
    if (items_.back().EndPage < S.DataFile.DeclaredFilePages &&
        !Written(output_.AppendZeroPages(S.DataFile.DeclaredFilePages - items_.back().EndPage)))
      return output_.Close();
    // 5.
    F.Memo3.Add(kCombined);
    output_.Close();
  }

 private:
  bool WriteHeadRun() {
    for (std::int64_t k = 0; k < S.DataFile.HeadPageCount; ++k) {
      if (S.DataFile.DataFileStream.ReadAt(k * S.DataFile.PageRecordSize, lastPage_) != kPageSize) {
        output_.Close();
        F.Host.ShowMessage(kReadHeadFileError);
        return false;
      }
      if (!Written(output_.Append(lastPage_))) return false;
    }
    return true;
  }

  bool WriteFragment(std::size_t s) {
    const TListEntry& item = items_[s];
    const std::int64_t p = items_[s - 1].EndPage, f = item.FirstPage;
    if (p < f && !Written(output_.AppendZeroPages(f - p))) return false;
    const std::int32_t row = static_cast<std::int32_t>(item.Row);
    if (S.SectorsPerCluster < 16 && p == f && output_.Pages() > 0 && !RepairPageTail(row)) return false;
    const std::int64_t n = RoundHalfEven(item.SizeKb, 8);
    const std::int64_t e = StrToInt(F.StringGrid2.Cell(kColFilePos, row));
    std::vector<std::uint8_t> page(kPageSize, 0);
    for (std::int64_t record = e - n; record < e; ++record) {
      if (record < 0 || S.FragmentFileStream.ReadAt(record * kPageRecordSize, page) != kPageSize) {
        output_.Close();
        F.Host.ShowMessage(kReadFileError);
        return false;
      }
      if (!Written(output_.Append(page))) return false;
      // 4.
      lastPage_ = page;
    }
    return true;
  }

  // The last page written before the item of `row`, mended from its lead-in.
  bool RepairPageTail(std::int32_t row) {
    std::vector<std::uint8_t> leadIn(kLeadInSize, 0);
    if (F.ReadFragmentLeadIn(S.StoreFolder + FragmentIndexFileName(S.FileId), row - 1, leadIn) != 0) {
      output_.Close();
      F.Host.ShowMessage(kRepairFailed);
      return false;
    }
    std::vector<std::uint8_t> trial(kPageSize, 0);
    // When no trial passes, the page stays as it was read.
    if (MendPageTail(lastPage_, leadIn, S.SectorsPerCluster, trial).Passed < 0) trial = lastPage_;
    return Written(output_.RewriteLast(trial));
  }

  bool Written(bool ok) {
    if (!ok) {
      output_.Close();
      F.Host.ShowMessage(kWriteFailed + Decimal(output_.Pages()));
    }
    return ok;
  }

  Tfrmfindmdffile& F;
  Unitfunc& S;
  std::vector<TListEntry> items_;
  TPageOutput output_;
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
};

// ---- Create data file ----

class CreateDataFileRun {
 public:
  explicit CreateDataFileRun(Tfrmfindmdffile& form) : F(form), S(form.State) {}

  void Execute() {
    // 1.
    if (!CreateOutput(F, kSaveTitle, output_)) return;
    if (!CopyHeadPageFile() || !CopyFragments()) return output_.Close();
    // 4.
    output_.Close();
    F.Host.ShowMessage(kCheckDone);
  }

 private:
  struct Row {
    std::int32_t FilePos = 0, Length = 0, PageId = 0;
  };

  Row ReadRow(std::int32_t r) const {
    const TStringGrid& table = F.StringGrid2;
    return {StrToInt(table.Cell(kColFilePos, r)), StrToInt(table.Cell(kColLength, r)),
            StrToInt(table.Cell(kColPageId, r))};
  }

  // 2. Every page of the head page file, whatever its type.
  bool CopyHeadPageFile() {
    const std::int64_t size = S.DataFile.DataFileStream.IsOpen() ? S.DataFile.DataFileStream.Size() : 0;
    const std::int64_t records = RoundHalfEven(std::max<std::int64_t>(size, 0), kPageRecordSize);
    for (std::int64_t k = 0; k < records; ++k) {
      if (S.DataFile.DataFileStream.ReadAt(k * kPageRecordSize, record_) != kPageRecordSize) {
        F.Host.ShowMessage(kRecordReadFailed + Decimal(k));
        return false;
      }
      std::copy_n(record_.begin(), kPageSize, lastPage_.begin());
      if (!Written(output_.Append(lastPage_))) return false;
    }
    return true;
  }

  // 3. The data and text pages of each row, in row order.
  bool CopyFragments() {
    IndexFirstPages();
    for (std::int32_t r = 1; r <= S.FragmentCount; ++r) {
      if (!RepairLastPage()) return false;
      const Row row = ReadRow(r);
      if (std::int64_t{row.Length} + row.PageId > kLastDataFileEndPage) continue;
      for (std::int64_t record = std::int64_t{row.FilePos} - row.Length; record < row.FilePos; ++record) {
        if (record < 0 || S.FragmentFileStream.ReadAt(record * kPageRecordSize, record_) != kPageRecordSize) {
          F.Host.ShowMessage(kRecordReadFailed + Decimal(record));
          return false;
        }
        std::copy_n(record_.begin(), kPageSize, lastPage_.begin());
        const std::uint8_t type = lastPage_[1];
        if ((type == kDataPage || type == kTextPage) && !Written(output_.Append(lastPage_))) return false;
      }
    }
    return true;
  }

  // Rows of FragmentTable by their first page, in row order.
  void IndexFirstPages() {
    rowsByFirstPage_.clear();
    if (PageTailTrialCount(S.SectorsPerCluster) == 0) return;
    for (std::int32_t r = 1; r <= S.FragmentCount; ++r) {
      std::int32_t page = 0;
      if (TryStrToInt(F.StringGrid2.Cell(kColPageId, r), page)) rowsByFirstPage_[page].push_back(r);
    }
  }

  // 3.1. A data or text page written last may have been cut where its
  // fragment ended: the fragments that start with the page after it carry
  // its tail in their lead-in. The first trial that passes the integrity
  // check replaces it.
  bool RepairLastPage() {
    const std::uint8_t type = lastPage_[1];
    if ((type != kDataPage && type != kTextPage) || rowsByFirstPage_.empty() || output_.Pages() == 0) return true;
    const std::int64_t next = std::int64_t{ByteReader(lastPage_).I32(32)} + 1;
    const auto found = rowsByFirstPage_.find(next);
    if (found == rowsByFirstPage_.end()) return true;
    std::vector<std::uint8_t> leadIn(kLeadInSize, 0), trial(kPageSize, 0);
    for (std::int32_t r : found->second) {
      if (F.ReadFragmentLeadIn(S.StoreFolder + FragmentIndexFileName(S.FileId), r - 1, leadIn) != 0) {
        output_.Close();
        F.Host.ShowMessage(kRepairFailed);
        return false;
      }
      if (MendPageTail(lastPage_, leadIn, S.SectorsPerCluster, trial).Passed < 0) continue;
      if (!Written(output_.RewriteLast(trial))) return false;
      lastPage_ = trial;
      return true;
    }
    return true;
  }

  bool Written(bool ok) {
    if (!ok) F.Host.ShowMessage(kWriteFailed + Decimal(output_.Pages()));
    return ok;
  }

  Tfrmfindmdffile& F;
  Unitfunc& S;
  TPageOutput output_;
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kPageRecordSize, 0);
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
  std::unordered_map<std::int64_t, std::vector<std::int32_t>> rowsByFirstPage_;
};

}  // namespace

void Tfrmfindmdffile::Button8Click() { CombineRun(*this).Execute(); }

void Tfrmfindmdffile::Button10Click() { CreateDataFileRun(*this).Execute(); }

}  // namespace kestrav
