// Create MDF (Button3): writes a plain data file, 8192 bytes a page, from
// the open fragment store. The head page file gives pages 0 on; then the
// fragments whose first page is the next page number needed follow, chosen
// by page number (automatic mode) or named by the user (auto+manual mode,
// CheckBox4 "自动加手工"). The output's page count is held against the
// size its file header page declares; the automatic mode then opens the
// output for browsing.
#include "assemble/CreateMdf.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/Form.h"
#include "assemble/FragmentList.h"
#include "format/Page.h"
#include "platform/Formats.h"
#include "platform/FileStream.h"
#include "platform/Text.h"
#include "scan/Scan.h"
#include "scan/Store.h"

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
  if (trials == 0 || LastPage.size() < kPageSize || Trial.size() < kPageSize ||
      LeadIn.size() < kLeadInSize)
    return result;
  const std::size_t clusterBytes = static_cast<std::size_t>(SectorsPerCluster) * kSectorSize;
  for (std::int32_t t = 0; t < trials; ++t) {
    // The tail never exceeds the lead-in: (trials - 1) clusters are at most
    // 15 sectors for every cluster size below 16.
    const std::size_t tail = std::min(static_cast<std::size_t>(t) * clusterBytes, std::size_t{kLeadInSize});
    std::copy_n(LastPage.begin(), kPageSize - tail, Trial.begin());
    std::copy_n(LeadIn.begin() + static_cast<std::ptrdiff_t>(kLeadInSize - tail), tail,
                Trial.begin() + static_cast<std::ptrdiff_t>(kPageSize - tail));
    ++result.Examined;
    if (CheckPageIntegrity(Trial.first(kPageSize))) {
      result.Passed = t;
      break;
    }
  }
  return result;
}

bool LiesInVolumeOrder(std::int32_t AtA, std::int32_t PageA, std::int32_t AtB, std::int32_t PageB) {
  const std::int64_t pages = RoundHalfEven(std::int64_t{AtB} - AtA, 16);
  return pages == std::int64_t{PageB} - PageA;
}

namespace {

constexpr char kSaveTitle[] = "保存MDF文件";
constexpr char kCreateFailed[] = "error,无法创建文件";
constexpr char kRecordReadFailed[] = "error,读取碎片文件失败page";
constexpr char kAppended[] = "追加文件成功,寻找第";
constexpr char kPageWord[] = "页";
constexpr char kSeveralCandidates[] = "满足条件的后续碎片超过1个,请选择。";
constexpr char kNoCandidate[] = "没找到满足条件的后续碎片,请选择";
constexpr char kAskCaption[] = "下一个行号";
constexpr char kAskPrompt[] = "Prompt";
constexpr char kFinishRow[] = "00000";
constexpr char kChosenRow[] = "选择行";
constexpr char kRepairFailed[] = "系统异常错误3";
constexpr char kFileOpenFailed[] = "文件打开失败";
constexpr char kReadBackFailed[] = "error,读取组合文件失败page0";
constexpr char kSizeEqual[] = "正确,系统找到文件大小等于文件实际大小";
constexpr char kSizeDiffers[] = "警告,系统找到文件大小与文件实际大小有出入,实际字节数:";
constexpr char kCheckDone[] = "系统检查完毕,现在可以浏览表结构和数据。";
// Creating the output empties the file it names: never the source or the
// store it is read from.
constexpr char kOutputIsInput[] =
    "error,输出文件不能是扫描的源文件或碎片文件(output is the source or a store file):";
constexpr char kWriteFailed[] = "error,写入组合文件失败page";
constexpr char kRowNotInTable[] = "error,行号不在碎片表中(row not in the fragment table):";

enum FragmentColumn { kColFilePos = 1, kColLength = 2, kColPageId = 3, kColAt = 4 };

// Zero pages are written this many at a time.
constexpr std::int64_t kZeroPagesPerWrite = 128;

std::string Decimal(std::int64_t v) { return std::to_string(v); }

// A row of the fragment table, read back from its texts.
struct FragmentRow {
  std::int32_t Row = 0;
  std::int32_t FilePos = 0;  // record index just past the fragment's last page
  std::int32_t Length = 0;   // pages
  std::int32_t PageId = 0;   // page number of the first page
  std::int32_t At = 0;       // sector of the first page
  std::string LengthText;    // the "length" cell as shown
};

// Rows of the fragment table whose first page is the next page needed.
struct Candidates {
  std::vector<std::int32_t> Rows;
  std::vector<std::int32_t> MultiPageRows;  // those with more than one page
};

// One run of Create MDF, from the save dialog to the browsing of the
// output. The output is open from its creation to the size check and is
// closed however the run ends; pages written stay.
class CreateMdfRun {
 public:
  explicit CreateMdfRun(Tfrmfindmdffile& form)
      : F(form), S(form.State), automatic_(!form.CheckBox4.Checked()) {}

  void Execute() {
    if (!Prepare()) return;
    if (!CopyHeadPages()) return;
    if (!AssemblePages()) return;
    if (!CheckSize()) return;
    if (automatic_) OpenForBrowsing();
  }

 private:
  // ---- Preparation and head copy ----
  bool Prepare();
  bool CopyHeadPages();

  // ---- Assembly loop ----
  bool AssemblePages();
  Candidates FindCandidates();
  // The row the user names; nullopt when the loop finishes ("00000"), 0
  // after refusing a row outside the fragment table. A text that is not a
  // number throws the platform's conversion error.
  std::optional<std::int32_t> AskRow();
  bool TakeCandidate(std::int32_t r);
  bool AppendNamedRows(std::int32_t r);
  bool RepairPageTail(std::int32_t r);

  // ---- End ----
  bool CheckSize();
  void OpenForBrowsing();

  // ---- Pages ----
  FragmentRow Row(std::int32_t r) const;
  // Appends the row's records "filepos" - "length" to "filepos" - 1 of the
  // fragment file; LastPage becomes the last of them.
  bool AppendRowPages(const FragmentRow& row);
  bool AppendPage(std::span<const std::uint8_t> page);
  bool AppendZeroPages(std::int64_t count);
  void Log(const std::string& line) { F.Memo1.Add(line); }
  std::string Appended() const { return kAppended + Decimal(nextPage_) + kPageWord; }

  Tfrmfindmdffile& F;
  Unitfunc& S;
  const bool automatic_;

  std::string outputPath_;
  TFileStream output_;
  std::int64_t stride_ = kPageRecordSize;  // record stride of DataFileStream
  // Pages written = the page number the next page must have. 64-bit: a
  // damaged row cannot make it wrap; no "pageid" matches beyond 2^31 - 1.
  std::int64_t nextPage_ = 0;
  std::vector<std::uint8_t> lastPage_ = std::vector<std::uint8_t>(kPageSize, 0);
  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kPageRecordSize, 0);
};

bool CreateMdfRun::Prepare() {
  // 1. A name read from the disk is cut after its last separator of either
  // kind, so it never points the dialog at another folder.
  const std::string proposed = ExtractFileName(Trim(F.edtfilename.Text()));
  const auto chosen = F.Host.SaveDialog(kSaveTitle, proposed);
  if (!chosen) return false;
  outputPath_ = *chosen;
  if (IsAssemblyInput(F, outputPath_)) {
    F.Host.ShowMessage(kOutputIsInput + outputPath_);
    return false;
  }
  // 2. The stride of the current database file: 8196 for a head page
  // file, 8192 for a plain data file (after browsing one or after an
  // automatic run), whatever the mode.
  stride_ = S.DataFile.PageRecordSize == kPageSize ? kPageSize : kPageRecordSize;
  // 3.
  if (!output_.Create(outputPath_)) {
    F.Host.ShowMessage(kCreateFailed);
    return false;
  }
  return true;
}

bool CreateMdfRun::CopyHeadPages() {
  const std::int64_t size = S.DataFile.DataFileStream.IsOpen() ? S.DataFile.DataFileStream.Size() : 0;
  const std::int64_t records = RoundHalfEven(std::max<std::int64_t>(size, 0), stride_);
  auto record = std::span<std::uint8_t>(record_).first(static_cast<std::size_t>(stride_));
  for (std::int64_t k = 0; k < records; ++k) {
    if (S.DataFile.DataFileStream.ReadAt(k * stride_, record) != stride_) {
      F.Host.ShowMessage(kRecordReadFailed + Decimal(k));
      return false;
    }
    if (!AppendPage(record.first(kPageSize))) return false;
    std::copy_n(record.begin(), kPageSize, lastPage_.begin());
  }
  Log(Appended());
  return true;
}

// ---- Assembly loop ----

bool CreateMdfRun::AssemblePages() {
  for (;;) {
    // 1., 2.
    const Candidates found = FindCandidates();
    // 3.
    const std::size_t count = found.Rows.size();
    std::optional<std::int32_t> take;
    bool ask = false;
    if (count == 1) {
      take = found.Rows.front();
    } else if (count > 1 && automatic_ && found.MultiPageRows.size() == 1) {
      take = found.MultiPageRows.front();
    } else if (count > 1) {
      F.Host.ShowMessage(kSeveralCandidates);
      ask = true;
    } else if (!automatic_) {
      Log(kNoCandidate);
      ask = true;
    } else {
      return true;  // 7.
    }
    // 4.
    if (take) {
      if (!TakeCandidate(*take)) return false;
      continue;
    }
    // 5., 6.
    if (ask) {
      const auto named = AskRow();
      if (!named) return true;
      if (*named == 0 || !AppendNamedRows(*named)) return false;
    }
  }
}

Candidates CreateMdfRun::FindCandidates() {
  Candidates found;
  const TStringGrid& table = F.StringGrid2;
  for (std::int32_t r = 1; r <= S.FragmentCount; ++r) {
    std::int32_t pageId = 0, length = 0;
    if (!TryStrToInt(table.Cell(kColPageId, r), pageId) || pageId != nextPage_) continue;
    // A row without pages can never move the output on: taking it would
    // find it again for ever.
    if (!TryStrToInt(table.Cell(kColLength, r), length) || length < 1) continue;
    Log(Decimal(nextPage_) + "找到后续页信息,第" + Decimal(r) + "行,页数目:" + table.Cell(kColLength, r));
    found.Rows.push_back(r);
    if (length > 1) found.MultiPageRows.push_back(r);
  }
  if (!found.Rows.empty())
    Log(Decimal(nextPage_) + "找到符合条件的后续页信息,共" + Decimal(static_cast<std::int64_t>(found.Rows.size())) +
        "行,其中页面数量超过1的有" + Decimal(static_cast<std::int64_t>(found.MultiPageRows.size())) + "行");
  return found;
}

std::optional<std::int32_t> CreateMdfRun::AskRow() {
  // A cancelled dialog gives its default text, as the platform's input box does.
  const std::string text = F.Host.InputQuery(kAskCaption, kAskPrompt, kFinishRow).value_or(kFinishRow);
  if (text == kFinishRow) return std::nullopt;
  Log(kChosenRow + text);
  const std::int32_t r = StrToInt(text);
  if (r < 1 || r > S.FragmentCount) {
    F.Host.ShowMessage(kRowNotInTable + text);
    return 0;
  }
  return r;
}

bool CreateMdfRun::TakeCandidate(std::int32_t r) {
  // 4.1. Nothing to mend before the first page.
  if (S.SectorsPerCluster < 16 && nextPage_ > 0 && !RepairPageTail(r)) return false;
  // 4.2.
  if (!AppendRowPages(Row(r))) return false;
  // 4.3.
  Log(Appended());
  return true;
}

bool CreateMdfRun::AppendNamedRows(std::int32_t r) {
  FragmentRow row = Row(r);
  for (;;) {
    // 5.1. A row that starts at or below the next page is appended as it is.
    if (row.PageId > nextPage_ && !AppendZeroPages(row.PageId - nextPage_)) return false;
    // 5.2.
    if (!AppendRowPages(row)) return false;
    // 5.3.
    Log(Decimal(row.Row) + "行,长度" + row.LengthText + Appended());
    // 5.4.
    if (row.Row >= S.FragmentCount) return true;
    FragmentRow next = Row(row.Row + 1);
    if (!LiesInVolumeOrder(row.At, row.PageId, next.At, next.PageId)) return true;
    row = std::move(next);
  }
}

bool CreateMdfRun::RepairPageTail(std::int32_t r) {
  // 1. A lead-in that cannot be read whole stays zero.
  std::vector<std::uint8_t> leadIn(kLeadInSize, 0);
  if (F.ReadFragmentLeadIn(S.StoreFolder + FragmentIndexFileName(S.FileId), r - 1, leadIn) != 0) {
    output_.Close();
    F.Host.ShowMessage(kRepairFailed);
    return false;
  }
  // 2., 3.
  std::vector<std::uint8_t> trial(kPageSize, 0);
  MendPageTail(lastPage_, leadIn, S.SectorsPerCluster, trial);
  // 4. The last page written is LastPage's place.
  const std::int64_t last = (nextPage_ - 1) * kPageSize;
  if (output_.Seek(last) != last || output_.Write(trial) != kPageSize || output_.SeekEnd() < 0) {
    F.Host.ShowMessage(kWriteFailed + Decimal(nextPage_ - 1));
    return false;
  }
  lastPage_ = std::move(trial);
  return true;
}

// ---- End ----

bool CreateMdfRun::CheckSize() {
  // 7.
  std::vector<std::uint8_t> page0(kPageSize, 0);
  if (output_.ReadAt(0, page0) != kPageSize) {
    output_.Close();
    F.Host.ShowMessage(kReadBackFailed);
    return false;
  }
  FixTornBits(page0);
  std::int32_t declared = 0;
  if (ReadFilePageCount(page0, declared) == 0) {
    if (declared == nextPage_) F.Host.ShowMessage(kSizeEqual);
    else F.Host.ShowMessage(kSizeDiffers + Decimal(std::int64_t{declared} * kPageSize));
  }
  output_.Close();
  F.Host.ShowMessage(kCheckDone);
  return true;
}

void CreateMdfRun::OpenForBrowsing() {
  // 8.
  if (!S.DataFile.OpenDataFile(outputPath_)) {
    F.Host.ShowMessage(kFileOpenFailed);
    return;
  }
  S.DataFile.DropFurtherStreams();
  S.DataFile.PageRecordSize = kPageSize;
  S.LoadingCatalog = true;
  F.ReadCatalog();
  F.StringGrid2.SetVisible(false);
  TStringGrid& grid = F.StringGrid1;
  grid.BeginUpdate();
  for (int row = 0; row < grid.RowCount(); ++row)
    for (int col = 0; col < grid.ColCount(); ++col) grid.SetCell(col, row, "");
  grid.EndUpdate();
}

// ---- Pages ----

FragmentRow CreateMdfRun::Row(std::int32_t r) const {
  const TStringGrid& table = F.StringGrid2;
  FragmentRow row;
  row.Row = r;
  row.FilePos = StrToInt(table.Cell(kColFilePos, r));
  row.LengthText = table.Cell(kColLength, r);
  row.Length = StrToInt(row.LengthText);
  row.PageId = StrToInt(table.Cell(kColPageId, r));
  row.At = StrToInt(table.Cell(kColAt, r));
  return row;
}

bool CreateMdfRun::AppendRowPages(const FragmentRow& row) {
  const std::int64_t first = std::int64_t{row.FilePos} - row.Length;
  for (std::int64_t k = first; k < row.FilePos; ++k) {
    if (k < 0 || S.FragmentFileStream.ReadAt(k * kPageRecordSize, record_) != kPageRecordSize) {
      F.Host.ShowMessage(kRecordReadFailed + Decimal(k));
      return false;
    }
    if (!AppendPage(std::span<const std::uint8_t>(record_).first(kPageSize))) return false;
    std::copy_n(record_.begin(), kPageSize, lastPage_.begin());
  }
  return true;
}

bool CreateMdfRun::AppendPage(std::span<const std::uint8_t> page) {
  if (output_.Write(page) != kPageSize) {
    F.Host.ShowMessage(kWriteFailed + Decimal(nextPage_));
    return false;
  }
  ++nextPage_;
  return true;
}

bool CreateMdfRun::AppendZeroPages(std::int64_t count) {
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kZeroPagesPerWrite * kPageSize), 0);
  while (count > 0) {
    const std::int64_t n = std::min(count, kZeroPagesPerWrite);
    const auto bytes = std::span<const std::uint8_t>(zeros).first(static_cast<std::size_t>(n * kPageSize));
    if (output_.Write(bytes) != n * kPageSize) {
      F.Host.ShowMessage(kWriteFailed + Decimal(nextPage_));
      return false;
    }
    nextPage_ += n;
    count -= n;
  }
  // The last page written is a zero page: a repair that follows mends it,
  // not the page before the gap.
  std::fill(lastPage_.begin(), lastPage_.end(), 0);
  return true;
}

}  // namespace

void Tfrmfindmdffile::Button3Click() { CreateMdfRun(*this).Execute(); }

std::int32_t Tfrmfindmdffile::ReadFragmentLeadIn(const std::string& path, std::int32_t index,
                                                 std::span<std::uint8_t> destination) {
  TFileStream file;
  if (!file.OpenRead(path)) {
    Host.ShowMessage(kFileOpenFailed);
    return 1;
  }
  std::vector<std::uint8_t> record(kFragmentRecordSize, 0);
  const std::int64_t offset = std::int64_t{index} * kFragmentRecordSize;
  if (index >= 0 && file.ReadAt(offset, record) == kFragmentRecordSize) {
    const std::size_t n = std::min(destination.size(), std::size_t{kLeadInSize});
    std::copy_n(record.begin() + (kFragmentRecordSize - kLeadInSize), n, destination.begin());
  }
  return 0;
}

}  // namespace kestrav
