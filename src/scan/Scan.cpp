// The disk scan (Button2): walks the source's sectors, recognises pages of
// the wanted database file by their headers and copies every run of
// consecutive pages into a new fragment store: runs that begin with page 0
// and page 1 into a head page file of their own, every other run into the
// fragment file with one fragment record in the fragment index file.
#include "scan/Scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "app/Form.h"
#include "format/Page.h"
#include "platform/Formats.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Text.h"
#include "scan/Store.h"

namespace kestrav {

std::int32_t FindOverlapSlot(std::int64_t Sector, const TFragmentEnds& Ends) {
  int later = 0;
  for (std::int32_t e : Ends) {
    if (e > Sector) {
      ++later;
      if ((e - Sector) % 16 == 0) return -1;
    }
  }
  if (later == static_cast<int>(Ends.size())) return -2;
  for (std::size_t i = 0; i < Ends.size(); ++i)
    if (Ends[i] <= Sector) return static_cast<std::int32_t>(i);
  return -2;
}

bool ContinuesLatestRun(std::int64_t Sector, std::int32_t PageNo, std::int64_t RunStart,
                        std::int64_t StoredPages, std::int32_t RunFirstPage) {
  const std::int64_t offset = Sector - RunStart;
  if (offset % 16 != 0) return false;
  if (static_cast<std::int64_t>(PageNo) - RunFirstPage != offset / 16) return false;
  const std::int64_t past = Sector - (RunStart + 16 * StoredPages);
  return past > 0 && past <= 256;
}

std::int64_t ResumeLimit(std::int64_t Resume, std::int32_t Step) {
  if (Resume > 0 && Step < 16) return Resume - 16 + Step;
  return Resume;
}

namespace {

constexpr char kNdfIdMessage[] = "NDF文件ID号必须大于1";
constexpr char kSaveTitle[] = "保存MDF碎片信息,请确保空间足够";
constexpr char kCreateFailed[] = "error,无法创建文件";
constexpr char kOpenFailed[] = "error,无法打开文件";
constexpr char kNoSource[] = "请选择逻辑盘或IMG文件";
constexpr char kScanning[] = "正在扫描,请等候.....";
constexpr char kScanDone[] = "扫描完成";
constexpr char kNoMdf[] = "未找到MDF文件";
constexpr char kFoundMdf[] =
    "MDF碎片文件已经全部提取,请直接跳过第二步,进入第三步:选择需要恢复的MDF文件";
constexpr char kFiveOverlaps[] = "满5个重叠片sec";
// Outputs must never be the source: creating them would empty it.
constexpr char kOutputIsSource[] = "error,输出文件不能是扫描的源文件(output is the source):";
constexpr char kWriteFailed[] = "error,写入文件失败:";
constexpr char kHeadOpenFailed[] = "error3,无法打开文件";
constexpr char kHeadReadFailed1[] = "error,读取碎片头文件失败1";
constexpr char kHeadReadFailed2[] = "error,读取碎片头文件失败2";

constexpr std::int64_t kBlockSectors = 16;
constexpr std::int64_t kPageHeaderBytes = 96;
constexpr std::int64_t kPage32Offset = 32 * static_cast<std::int64_t>(kPageRecordSize);  // 262272

std::string Decimal(std::int64_t v) { return std::to_string(v); }

std::string ReadError(const char* word, std::int32_t result, std::int64_t sector) {
  return std::string(word) + Decimal(result) + "sec" + Decimal(sector);
}

std::int32_t PageNumberOf(std::span<const std::uint8_t> header) {
  return ByteReader(header).I32(32);
}

// The 6 MiB read-ahead window, zero-filled. Where the platform backs its
// aligned 2 MiB stretches with huge pages, filling it takes a few page
// faults instead of 1536, and the probes of its sectors rarely miss the TLB.
void AllocateScanWindow(std::vector<std::uint8_t>& window) {
  const std::size_t bytes = static_cast<std::size_t>(kScanWindowSectors) * kSectorSize;
  window.clear();
  window.shrink_to_fit();
  window.reserve(bytes);
#ifdef __linux__
  const auto base = reinterpret_cast<std::uintptr_t>(window.data());
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t from = (base + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (base + bytes) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  window.resize(bytes, 0);
}

// One scan, from the save dialog to the automatic opening of the store.
// The store files it holds open are closed when it ends, however it ends.
class ScanRun {
 public:
  explicit ScanRun(Tfrmfindmdffile& form) : F(form), S(form.State) {}

  void Execute() {
    if (!Start()) return;
    ExamineSectors();
    if (stopped_) return;
    Finish();
  }

 private:
  // ---- Starting the scan ----
  bool Start();
  bool IsSourcePath(const std::string& path) const;
  bool CreateStoreFile(TFileStream& stream, const std::string& path);
  bool WriteSysinfo(const std::string& path, std::int16_t value);

  // ---- Examining sectors ----
  void ExamineSectors();
  void ShowSector(std::int64_t s);
  bool MayStartPage(std::int64_t s) const;
  void FileStartCase(std::int64_t s);
  void FragmentCase(std::int64_t s);
  void ExtendLatestRun(std::int64_t s, std::int32_t p, std::int64_t n, std::int32_t w);
  // Copies the blocks from `record` (already read at x, page number k) on
  // while each is the next page of the file; returns the sector just past
  // the run and the number of pages copied.
  std::int64_t CopyRun(TFileStream& out, std::int64_t x, std::int64_t k, std::int64_t& copied,
                       bool countInFragmentFile);

  // ---- Ending the scan ----
  void Finish();

  // Reads the 16 sectors at `sector` into the first 8192 bytes of `page`;
  // bytes the source does not hold (past its end) read as zeros.
  std::int32_t ReadBlock(std::int64_t sector, std::span<std::uint8_t> page);
  bool Append(TFileStream& out, std::span<const std::uint8_t> page, std::int64_t sector);
  void Log(const std::string& line) { F.Memo1.Add(line); }
  void Stop() { stopped_ = true; }

  Tfrmfindmdffile& F;
  Unitfunc& S;

  std::string storeFolder_;
  std::string fragmentPath_;
  TFileStream fragmentFile_;
  TFileStream indexFile_;
  TFileStream headFile_;  // open only while its run is copied or extended

  std::uint8_t scanStep_ = 0;     // > 0 once the source is prepared
  std::int32_t startSector_ = 0;  // first sector examined
  std::int32_t total_ = 0;        // sectors of the source

  std::int64_t resumeSector_ = 0;   // just past the latest run; 0 before the first
  TFragmentEnds fragmentEnds_{};    // just past each recent fragment, one per slot
  bool runStored_ = false;          // a latest run exists (head page file or fragment)
  std::int64_t currentStart_ = 0;   // first sector of the latest run
  std::int64_t currentPages_ = 0;   // pages stored for the latest run
  std::int32_t currentFirstPage_ = 0;  // its first page number; 0: a head page file
  std::string currentHeadFile_;
  std::string lastAnnounced_ = "noname";
  std::int32_t fragmentRecords_ = 0;  // page records in the fragment file

  std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kPageRecordSize);
  std::vector<std::uint8_t> gapRecord_ = std::vector<std::uint8_t>(kPageRecordSize);
  std::vector<std::uint8_t> leadIn_ = std::vector<std::uint8_t>(kLeadInSize);
  std::vector<std::uint8_t> header_ = std::vector<std::uint8_t>(kSectorSize);
  std::string sectorText_;         // the digits of shownSector_
  std::int64_t shownSector_ = -1;
  bool stopped_ = false;
};

bool ScanRun::Start() {
  // 1. The mode controls stay disabled from here on, whatever follows.
  F.RadioButton1.SetEnabled(false);
  F.RadioButton2.SetEnabled(false);
  F.CheckBox2.SetEnabled(false);

  // 3. A text that is not a number ends the command with the conversion error.
  S.FileId = static_cast<std::int16_t>(StrToInt(F.edtid.Text()));
  const auto id = static_cast<std::uint16_t>(S.FileId);
  S.WantedFileId = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)};
  if (F.CheckBox1.Checked() && S.FileId <= 1) {
    F.Host.ShowMessage(kNdfIdMessage);
    return false;
  }

  // 4.
  auto chosen = F.Host.SaveDialog(kSaveTitle, kDefaultFragmentFileName);
  if (!chosen) return false;

  // 5.
  fragmentPath_ = *chosen;
  F.edtspfile.SetText(fragmentPath_);
  if (!CreateStoreFile(fragmentFile_, fragmentPath_)) return false;

  // 6. The free-cluster map writes its bitmap file into this folder too.
  storeFolder_ = ExtractFilePath(fragmentPath_);
  S.StoreFolder = storeFolder_;

  // 7.
  if (Trim(F.ComboBox1.Text()).empty()) {
    F.Host.ShowMessage(kNoSource);
    return false;
  }

  // 8. Reads while preparing are not cut at the total of an earlier source.
  F.TotalSectors = 0;
  std::uint8_t step = 0;
  std::int32_t start = 0, total = 0;
  if (!F.PrepareScanSource(step, start, total)) return false;
  if (step == 0) return false;  // refused by the preparation; never a divisor
  scanStep_ = step;
  startSector_ = start;
  total_ = total;

  // 9.
  resumeSector_ = 0;
  fragmentEnds_.fill(0);

  // 10.
  const std::int16_t clusterSize = F.RadioButton2.Checked() ? std::int16_t{8} : S.SectorsPerCluster;
  if (!WriteSysinfo(storeFolder_ + kSysinfoFileName, clusterSize)) return false;

  // 11.
  if (!CreateStoreFile(indexFile_, storeFolder_ + FragmentIndexFileName(S.FileId))) return false;

  // 12.
  lastAnnounced_ = "noname";
  F.TotalSectors = total_;
  fragmentRecords_ = 0;
  F.Button2.SetEnabled(false);
  S.HeadPageFiles.clear();

  // 13. The first read-ahead window; it holds only the sectors the source
  // has (the window reader serves no bytes beyond them).
  AllocateScanWindow(S.ScanWindow);
  S.ScanWindowStart = startSector_;
  S.ScanWindowEnd = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{startSector_} + kScanWindowSectors,
                             std::numeric_limits<std::int32_t>::max()));
  if (std::int32_t r = F.ReadSectors(S.ScanWindow, startSector_, kScanWindowSectors); r != 0) {
    Log(ReadError("512error", r, startSector_));
    return false;
  }
  const std::int64_t loaded =
      std::clamp<std::int64_t>(std::int64_t{total_} - startSector_, 0, kScanWindowSectors);
  S.ScanWindow.resize(static_cast<std::size_t>(loaded) * kSectorSize);

  // 14.
  Log(kScanning);
  return true;
}

bool ScanRun::IsSourcePath(const std::string& path) const {
  if (S.VolumeHandle.IsOpen() && SameFile(path, S.VolumeHandle.Path())) return true;
  const std::string source = Trim(F.ComboBox1.Text());
  if (!source.empty() && SameFile(path, source)) return true;
  if (F.Label16.Caption() != "DRIVER") {
    const std::string image = Trim(F.edtfilename.Text());
    if (!image.empty() && SameFile(path, image)) return true;
  }
  return false;
}

bool ScanRun::CreateStoreFile(TFileStream& stream, const std::string& path) {
  if (IsSourcePath(path)) {
    F.Host.ShowMessage(kOutputIsSource + path);
    return false;
  }
  if (!stream.Create(path)) {
    F.Host.ShowMessage(kCreateFailed);
    return false;
  }
  return true;
}

bool ScanRun::WriteSysinfo(const std::string& path, std::int16_t value) {
  TFileStream sysinfo;
  if (!CreateStoreFile(sysinfo, path)) return false;
  std::array<std::uint8_t, 2> bytes{};
  PutU16(bytes, 0, static_cast<std::uint16_t>(value));
  if (sysinfo.Write(bytes) != 2) {
    F.Host.ShowMessage(kWriteFailed + path);
    return false;
  }
  return true;
}

void ScanRun::ExamineSectors() {
  const bool freeOnly = F.CheckBox2.Checked();
  for (std::int64_t s = startSector_; s < total_ && !stopped_; s += scanStep_) {
    // 2.
    ShowSector(s);
    F.ProcessMessages();
    // 3.
    if (freeOnly && F.IsSectorInUse(s)) continue;
    // 4. The resume rule.
    if (ResumeLimit(resumeSector_, scanStep_) > s) continue;
    // Every page test wants header version 1 in byte 0: a sector that the
    // loaded window holds with another first byte passes none of them.
    if (!MayStartPage(s)) continue;
    // 5.
    if (std::int32_t r = F.ReadPageHeader(header_, true, F.TotalSectors, kScanWindowSectors, s);
        r != 0) {
      Log(ReadError("512error", r, s));
      continue;
    }
    // 6., 7.
    if (F.IsFileHeaderPage(header_)) FileStartCase(s);
    else if (F.IsPageOfFile(header_)) FragmentCase(s);
  }
}

bool ScanRun::MayStartPage(std::int64_t s) const {
  if (s < S.ScanWindowStart || s >= S.ScanWindowEnd) return true;
  const std::int64_t at = (s - S.ScanWindowStart) * kSectorSize;
  if (!InRange(S.ScanWindow.size(), at, kPageHeaderBytes)) return true;
  return S.ScanWindow[static_cast<std::size_t>(at)] == 1;
}

void ScanRun::ShowSector(std::int64_t s) {
  // Consecutive examined sectors differ by the step: the digits shown last
  // are counted up in place instead of formatting the number anew.
  if (shownSector_ >= 0 && s - shownSector_ == scanStep_) {
    unsigned carry = scanStep_;
    for (std::size_t i = sectorText_.size(); carry != 0 && i-- > 0;) {
      const unsigned v = static_cast<unsigned>(sectorText_[i] - '0') + carry;
      sectorText_[i] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    for (; carry != 0; carry /= 10) sectorText_.insert(sectorText_.begin(), static_cast<char>('0' + carry % 10));
  } else {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s);
    sectorText_.assign(digits, end);
  }
  shownSector_ = s;
  F.edtsec.SetText(sectorText_);
}

std::int32_t ScanRun::ReadBlock(std::int64_t sector, std::span<std::uint8_t> page) {
  auto bytes = page.first(kPageSize);
  std::memset(bytes.data(), 0, bytes.size());
  return F.ReadSectors(bytes, sector, kBlockSectors);
}

bool ScanRun::Append(TFileStream& out, std::span<const std::uint8_t> page, std::int64_t sector) {
  if (AppendPageRecord(out, page, static_cast<std::int32_t>(sector)) != 0) {
    F.Host.ShowMessage(kWriteFailed + out.Path());
    Stop();
    return false;
  }
  return true;
}

std::int64_t ScanRun::CopyRun(TFileStream& out, std::int64_t x, std::int64_t k,
                              std::int64_t& copied, bool countInFragmentFile) {
  copied = 0;
  for (;;) {
    if (!Append(out, record_, x)) return x;
    ++copied;
    if (countInFragmentFile) ++fragmentRecords_;
    x += kBlockSectors;
    ++k;
    if (std::int32_t r = ReadBlock(x, record_); r != 0) {
      Log(ReadError("8192error", r, x));
      return x;
    }
    if (k > std::numeric_limits<std::int32_t>::max()) return x;  // no page has a bigger number
    if (!F.IsNextPage(S.FileId, static_cast<std::int32_t>(k), record_)) return x;
  }
}

void ScanRun::FileStartCase(std::int64_t s) {
  // 1., 2. Page 1 must follow 16 sectors later (one direct read).
  if (std::int32_t r = F.ReadPageHeader(header_, false, F.TotalSectors, kScanWindowSectors, s + 16);
      r != 0) {
    Log(ReadError("512error", r, s + 16));
    return;
  }
  if (!F.IsPfsPage(header_)) return;

  // 3. The head page file is the latest run from now on, even while empty.
  currentStart_ = s;
  currentPages_ = 0;
  currentFirstPage_ = 0;
  runStored_ = true;

  // 4.
  currentHeadFile_ = storeFolder_ + HeadPageFileName(static_cast<std::int32_t>(s));
  if (!CreateStoreFile(headFile_, currentHeadFile_)) {
    Stop();
    return;
  }
  S.HeadPageFiles.push_back(currentHeadFile_);

  // 5.
  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(ReadError("8192error", r, s));
    headFile_.Close();
    return;
  }

  // 6.
  std::int64_t copied = 0;
  const std::int64_t x = CopyRun(headFile_, s, 0, copied, false);
  currentPages_ = copied;
  if (stopped_) return;

  // 7., 8.
  resumeSector_ = x;
  headFile_.Close();
  if (F.CheckHeadPageFile(currentHeadFile_) == 0) lastAnnounced_ = currentHeadFile_;
}

void ScanRun::FragmentCase(std::int64_t s) {
  // 1.
  const std::int32_t w = FindOverlapSlot(s, fragmentEnds_);
  if (w == -2) {
    Log(kFiveOverlaps + Decimal(s));
    return;
  }
  if (w == -1) return;

  // 2. The continuity test.
  const std::int32_t p = PageNumberOf(header_);
  if (F.CheckBox3.Checked() && runStored_ &&
      ContinuesLatestRun(s, p, currentStart_, currentPages_, currentFirstPage_)) {
    ExtendLatestRun(s, p, (s - currentStart_) / 16, w);
    return;
  }

  // 3.1 The lead-in: the 15 sectors before s.
  if (s < 15) {
    std::fill(leadIn_.begin(), leadIn_.end(), 0);
  } else if (std::int32_t r = F.ReadSectors(leadIn_, s - 15, 15); r != 0) {
    Log(ReadError("512error", r, s));
    return;
  }
  // 3.2
  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(ReadError("512error", r, s));
    return;
  }
  // 3.3
  const std::int32_t first = PageNumberOf(record_);
  std::int64_t length = 0;
  const std::int64_t x = CopyRun(fragmentFile_, s, first, length, true);
  if (stopped_) return;

  // 3.4
  fragmentEnds_[static_cast<std::size_t>(w)] =
      static_cast<std::int32_t>(std::min<std::int64_t>(x, std::numeric_limits<std::int32_t>::max()));
  resumeSector_ = x;
  currentStart_ = s;
  currentPages_ = length;
  currentFirstPage_ = first;
  runStored_ = true;

  // 3.5
  if (AppendFragmentRecord(indexFile_, fragmentRecords_, static_cast<std::int32_t>(length), first,
                           static_cast<std::int32_t>(s), leadIn_) != 0) {
    F.Host.ShowMessage(kWriteFailed + indexFile_.Path());
    Stop();
  }
}

void ScanRun::ExtendLatestRun(std::int64_t s, std::int32_t p, std::int64_t n, std::int32_t w) {
  const bool headRun = currentFirstPage_ == 0;

  // 1.
  if (headRun) {
    if (IsSourcePath(currentHeadFile_) || !headFile_.OpenWrite(currentHeadFile_)) {
      F.Host.ShowMessage(kOpenFailed + currentHeadFile_);
      return;
    }
  }
  TFileStream& out = headRun ? headFile_ : fragmentFile_;

  // The page at s is read before any gap block is stored, so that a failed
  // read leaves the run exactly as it was.
  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(ReadError("512error", r, s));
    if (headRun) headFile_.Close();
    return;
  }

  // 2. The gap, stored as it lies; an unreadable block is stored as a
  // page of zeros so that record k keeps the place of page k.
  for (std::int64_t i = 0; i < n - currentPages_; ++i) {
    const std::int64_t g = currentStart_ + 16 * currentPages_ + 16 * i;
    if (std::int32_t r = ReadBlock(g, gapRecord_); r != 0) {
      Log(ReadError("512error", r, g));
      std::fill(gapRecord_.begin(), gapRecord_.end(), 0);
    }
    if (!Append(out, gapRecord_, g)) return;
    if (!headRun) ++fragmentRecords_;
  }

  // 3., 4. The continuation from s on.
  std::int64_t copied = 0;
  const std::int64_t x = CopyRun(out, s, PageNumberOf(record_), copied, !headRun);
  if (stopped_) return;
  const std::int64_t rel = static_cast<std::int64_t>(p) - currentFirstPage_ + copied;

  // 5.
  if (!headRun) {
    fragmentEnds_[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(
        std::min<std::int64_t>(x, std::numeric_limits<std::int32_t>::max()));
    if (RewriteLastFragmentRecord(indexFile_, fragmentRecords_, static_cast<std::int32_t>(rel)) != 0) {
      F.Host.ShowMessage(kWriteFailed + indexFile_.Path());
      Stop();
      return;
    }
  }
  resumeSector_ = x;
  currentPages_ = rel;

  // 6.
  if (headRun) {
    headFile_.Close();
    if (lastAnnounced_ != currentHeadFile_ && F.CheckHeadPageFile(currentHeadFile_) == 0)
      lastAnnounced_ = currentHeadFile_;
  }
}

void ScanRun::Finish() {
  // 1.
  fragmentFile_.Close();
  indexFile_.Close();
  // 2.
  Log(kScanDone);
  // 3. A head page file counts as found from its creation.
  if (S.HeadPageFiles.empty()) {
    F.Host.ShowMessage(kNoMdf);
    return;
  }
  F.Host.ShowMessage(kFoundMdf);
  S.AutoOpenStore = true;
  F.Button6Click();
}

}  // namespace

void Tfrmfindmdffile::Button2Click() {
  ScanRun run(*this);
  run.Execute();
}

std::int32_t Tfrmfindmdffile::CheckHeadPageFile(const std::string& path) {
  // 1.
  TFileStream file;
  if (!file.OpenRead(path)) {
    Host.ShowMessage(kHeadOpenFailed + path);
    return 1;
  }
  // 2. Files of 32 records or fewer are not announced.
  if (RoundHalfEven(file.Size(), kPageRecordSize) <= 32) return 1;
  // 3., 4. Record 0: the file header page.
  std::vector<std::uint8_t> page(kPageSize);
  if (file.ReadAt(0, page) != kPageSize) {
    Memo1.Add(kHeadReadFailed1);
    return 1;
  }
  FixTornBits(page);
  std::int32_t pageCount = 0;
  if (ReadFilePageCount(page, pageCount) != 0) return 1;
  // 5., 6. Record 32: the file list with the physical file name.
  if (file.ReadAt(kPage32Offset, page) != kPageSize) {
    Memo1.Add(kHeadReadFailed2);
    return 1;
  }
  FixTornBits(page);
  std::string name;
  if (FindMdfFileName(page, name) != 0) return 1;
  // 7.
  Memo1.Add("找到MDF文件" + name + ",大小" + Decimal(std::int64_t{pageCount} * 8) + "KB");
  return 0;
}

}  // namespace kestrav
