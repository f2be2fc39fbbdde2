// Steps 2 and 3: reopening a fragment store (Button6) and choosing one of
// its head page files as the current database file (ComboBox2).
#include <algorithm>
#include <string>
#include <vector>

#include "app/Form.h"
#include "format/Page.h"
#include "platform/Formats.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Text.h"
#include "scan/Scan.h"
#include "scan/Store.h"

namespace kestrav {

namespace {

constexpr char kFragmentFileOpenFailed[] = "碎片文件打开失败";
constexpr char kSysinfoOpenFailed[] = "系统信息文件打开失败";
constexpr char kFileOpenFailed[] = "文件打开失败";
constexpr char kPage0ReadFailed[] = "error,读取文件失败page0";
constexpr char kInvalidFile[] = "无效文件";
constexpr char kTooManyFragments[] =
    "error,碎片数量超过2000001个,无法载入碎片索引(too many fragments)";

// FragmentIndex holds entries 0 to 2,000,000.
constexpr std::int64_t kMaxFragments = 2000001;
// Head page files listed per opening.
constexpr std::size_t kMaxHeadPageFiles = 50;
constexpr std::int64_t kPage32Offset = 32 * static_cast<std::int64_t>(kPageRecordSize);  // 262272
// Fragment records read per positioned read while the grid is loaded.
constexpr std::int64_t kRecordsPerRead = 256;

enum FragmentColumn { kColNo = 0, kColFilePos = 1, kColLength = 2, kColPageId = 3, kColAt = 4 };

// Row 0 headers and one empty row: the grid of a store without fragments.
void ResetFragmentGrid(TStringGrid& grid) {
  grid.SetColCount(5);
  grid.SetRowCount(2);
  const char* headers[] = {"碎片", "filepos", "length", "pageid", "at"};
  for (int c = 0; c < 5; ++c) {
    grid.SetCell(c, 0, headers[c]);
    grid.SetCell(c, 1, "");
  }
}

}  // namespace

void Tfrmfindmdffile::Button6Click() {
  // 1.
  if (!State.AutoOpenStore) {
    auto chosen = Host.OpenDialog("", "");
    if (!chosen) return;
    edtspfile.SetText(*chosen);
  }
  // 2.
  const std::string path = Trim(edtspfile.Text());
  State.FragmentFileStream.Close();
  if (!State.FragmentFileStream.OpenRead(path)) {
    Host.ShowMessage(kFragmentFileOpenFailed);
    return;
  }
  // The fragment list of the assembly tools belongs to the store it came from.
  DropFragmentList();
  // 3.
  State.StoreFolder = ExtractFilePath(path);
  // 4. A sysinfo file shorter than 2 bytes leaves the cluster size as it was.
  {
    TFileStream sysinfo;
    if (!sysinfo.OpenRead(State.StoreFolder + kSysinfoFileName)) {
      Host.ShowMessage(kSysinfoOpenFailed);
      return;
    }
    std::array<std::uint8_t, 2> bytes{};
    if (sysinfo.ReadAt(0, bytes) == 2) State.SectorsPerCluster = ByteReader(bytes).I16(0);
  }
  // 5.
  std::vector<std::string> names;
  const std::int32_t found =
      FindHeadPageFiles(State.StoreFolder + kHeadPageFilePrefix + "*", names);
  // 6. ComboBox2 keeps the items of earlier openings.
  State.HeadPageFiles.assign(static_cast<std::size_t>(found), std::string());
  for (std::int32_t i = 0; i < found; ++i) {
    auto& entry = State.HeadPageFiles[static_cast<std::size_t>(i)];
    entry = State.StoreFolder + Trim(names[static_cast<std::size_t>(i)]);
    ComboBox2.AddItem(Trim(entry));
  }
  // 7.
  StringGrid2.SetVisible(true);
  // 8. A text that is not a number ends the command with the conversion error.
  State.FileId = static_cast<std::int16_t>(StrToInt(edtid.Text()));
  // 9.
  LoadFragmentGrid(State.StoreFolder + FragmentIndexFileName(State.FileId));
  // 10.
  BuildFragmentIndex();
}

std::int32_t Tfrmfindmdffile::FindHeadPageFiles(const std::string& pattern,
                                               std::vector<std::string>& names) {
  const std::string folder = ExtractFilePath(pattern);
  const std::string namePattern = pattern.substr(folder.size());
  names = FindFiles(folder, namePattern, kMaxHeadPageFiles);
  return static_cast<std::int32_t>(names.size());
}

void Tfrmfindmdffile::LoadFragmentGrid(const std::string& path) {
  // 1. Until the file is read, the store shows no fragment.
  StringGrid2.BeginUpdate();
  ResetFragmentGrid(StringGrid2);
  State.FragmentCount = 0;
  StringGrid2.EndUpdate();

  // 2.
  TFileStream file;
  if (!file.OpenRead(path)) {
    Host.ShowMessage(kFileOpenFailed);
    return;
  }
  // 3. Whole records only: a trailing partial record is not a fragment.
  const std::int64_t size = file.Size();
  std::int64_t n = size > 0 ? size / kFragmentRecordSize : 0;
  if (n > kMaxFragments) {
    Host.ShowMessage(kTooManyFragments);
    return;
  }

  // 4. Only the first 16 bytes of each record are shown; the lead-in stays
  // in the file for the assembly.
  StringGrid2.BeginUpdate();
  StringGrid2.SetRowCount(static_cast<int>(n + 1));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kRecordsPerRead * kFragmentRecordSize));
  std::int64_t filled = 0;
  for (std::int64_t k = 0; k < n; k += kRecordsPerRead) {
    const std::int64_t want = std::min(kRecordsPerRead, n - k);
    auto bytes = std::span<std::uint8_t>(block).first(
        static_cast<std::size_t>(want * kFragmentRecordSize));
    const std::int64_t got = file.ReadAt(k * kFragmentRecordSize, bytes);
    const std::int64_t whole = got > 0 ? got / kFragmentRecordSize : 0;
    const ByteReader reader(bytes);
    for (std::int64_t j = 0; j < whole; ++j) {
      const std::int64_t base = j * kFragmentRecordSize;
      const int row = static_cast<int>(k + j + 1);
      StringGrid2.SetCell(kColNo, row, std::to_string(row));
      StringGrid2.SetCell(kColFilePos, row, std::to_string(reader.I32(base + 0)));
      StringGrid2.SetCell(kColLength, row, std::to_string(reader.I32(base + 4)));
      StringGrid2.SetCell(kColPageId, row, std::to_string(reader.I32(base + 8)));
      StringGrid2.SetCell(kColAt, row, std::to_string(reader.I32(base + 12)));
    }
    filled = k + whole;
    if (whole < want) break;  // the file shrank while it was read
  }
  if (filled < n) {
    n = filled;
    StringGrid2.SetRowCount(static_cast<int>(std::max<std::int64_t>(n + 1, 2)));
  }
  StringGrid2.EndUpdate();

  // 5.
  State.FragmentCount = static_cast<std::int32_t>(n);
}

void Tfrmfindmdffile::BuildFragmentIndex() {
  const std::int32_t count = State.FragmentCount;
  if (count > kMaxFragments) {
    Host.ShowMessage(kTooManyFragments);
    State.FragmentIndex.clear();
    return;
  }
  auto& index = State.FragmentIndex;
  index.assign(static_cast<std::size_t>(std::max(count, 0)), TFragmentIndexEntry{});
  // 1. From the grid's texts, the working copy of the fragment index.
  for (std::int32_t r = 1; r <= count; ++r) {
    const std::int32_t pageId = StrToInt(StringGrid2.Cell(kColPageId, r));
    const std::int32_t length = StrToInt(StringGrid2.Cell(kColLength, r));
    auto& e = index[static_cast<std::size_t>(r - 1)];
    e.FragmentNo = r - 1;
    e.FirstPage = pageId;
    // 32-bit sum as the index stores it (wraps on damaged values).
    e.EndPage = static_cast<std::int32_t>(static_cast<std::uint32_t>(pageId) +
                                          static_cast<std::uint32_t>(length));
  }
  // 2. Selection sort by FirstPage: the earliest of equal minima wins and is
  // swapped into place. The resulting order of equal first pages is the
  // order in which later commands take candidates.
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t min = i;
    for (std::int32_t j = i + 1; j < count; ++j)
      if (index[static_cast<std::size_t>(j)].FirstPage < index[static_cast<std::size_t>(min)].FirstPage)
        min = j;
    if (min != i) std::swap(index[static_cast<std::size_t>(i)], index[static_cast<std::size_t>(min)]);
  }
}

void Tfrmfindmdffile::ComboBox2Select() {
  DropFragmentList();
  // 1., 2.
  Button5.SetEnabled(true);
  Button3.SetEnabled(true);
  State.DataFile.PageRecordSize = kPageRecordSize;
  State.DataFile.StorePageFileMode = true;
  // 3.
  if (OpenDataFile(ComboBox2.Text()) != 0) return;
  // 4.
  State.DataFile.PageSourceStreams.clear();
  State.DataFile.StreamFirstPage.clear();
  // 5. Record 0: the file header page.
  std::vector<std::uint8_t> page(kPageSize);
  if (State.DataFile.DataFileStream.ReadAt(0, page) != kPageSize) {
    Host.ShowMessage(kPage0ReadFailed);
    return;
  }
  // 6.
  FixTornBits(page);
  std::int32_t pages = 0;
  const bool sizeFound = ReadFilePageCount(page, pages) == 0;
  State.DataFile.DeclaredFilePages = sizeFound ? pages : 0;
  if (sizeFound)
    State.DataFile.HeadPageCount = static_cast<std::int32_t>(
        RoundHalfEven(State.DataFile.DataFileStream.Size(), State.DataFile.PageRecordSize));
  // 7., 8. Record 32: the page with the physical file name.
  if (State.DataFile.DataFileStream.ReadAt(kPage32Offset, page) != kPageSize) {
    Host.ShowMessage(kInvalidFile);
    return;
  }
  FixTornBits(page);
  std::string name;
  if (FindMdfFileName(page, name) != 0) {
    Host.ShowMessage(kInvalidFile);
    return;
  }
  // 9.
  Host.ShowMessage("对应数据文件名:" + name + ",大小" +
                   std::to_string(std::int64_t{State.DataFile.DeclaredFilePages} * 8) + "KB");
  // 10.
  edtfilename.SetText(name);
  State.LoadingCatalog = true;
  ComboBox2.SetEnabled(false);
  ComboBox2.SetEnabled(true);
  BeginFragmentList();
}

std::int32_t Tfrmfindmdffile::OpenDataFile(const std::string& path) {
  State.DataFile.DataFileStream.Close();
  if (!State.DataFile.DataFileStream.OpenRead(path)) {
    Host.ShowMessage(kFileOpenFailed);
    return 1;
  }
  return 0;
}

}  // namespace kestrav
