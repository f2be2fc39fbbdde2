#include "scan/Scan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/OutputGuard.h"
#include "scan/Recognition.h"
#include "scan/ScanState.h"
#include "scan/SourceRecord.h"
#include "scan/StoreRecords.h"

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

// Free clusters kept as tails after a run when no used cluster follows it:
// the holes a file's pieces filled were one to a few clusters apart.
constexpr std::int32_t kFreeTailsPerRun = 8;

constexpr std::int64_t kBlockSectors = 16;

std::int32_t PageNumberOf(std::span<const std::uint8_t> header) { return ByteReader(header).I32(32); }

// One scan, from the creation of the store to its last record.
class ScanRun {
 public:
  ScanRun(TVolume& volume, const TScanOptions& options, TScanReporter& reporter)
      : V(volume), O(options), R(reporter) {
    const auto id = static_cast<std::uint16_t>(O.FileId);
    wanted_ = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)};
    result_.FreeClustersOnly = O.Source.FreeClustersOnly;
  }

  TScanResult Execute() {
    if (!Start()) return result_;
    ExamineSectors();
    if (stopped_) {
      // What was copied before the stop stays in the store.
      Flush(headOut_);
      Flush(fragmentOut_);
      RecordState(false);
      return result_;
    }
    if (userStopped_) {
      FinishStopped();
      RecordState(false);
      return result_;
    }
    Finish();
    RecordState(true);
    return result_;
  }

 private:
  // ---- Starting the scan ----
  bool Start();
  bool IsSourcePath(const std::string& path) const;
  // The path of the source as the scan will open it ("" when unknown).
  std::string SourcePath() const;
  bool CreateStoreFile(TFileStream& stream, const std::string& path);
  bool WriteSysinfo(const std::string& path, std::int16_t value);

  // ---- Examining sectors ----
  void ExamineSectors();
  // Probes sector s, a sector of a grid of `step` sectors.
  void ProbeSector(std::int64_t s, std::int32_t step);
  // Sector s, probed on a grid of `step`, begins the first run of free
  // clusters after a stored run: the sectors where that free run begins
  // go to the tail file (a page cut where the run's piece ended continues
  // at the start of the file's next piece).
  void KeepTail(std::int64_t s, std::int32_t step);
  // Keeps the free cluster probed at s, no page start, as a tail of the
  // latest run while it has free tails left.
  void KeepFreeTail(std::int64_t s);
  // Keeps the 15 sectors from `start` as a tail of the run that ended at
  // `after`.
  void KeepSectorsFrom(std::int64_t after, std::int64_t start);
  // One record of the tail file; a failed write stops the scan.
  void AppendTail(std::int64_t after, std::int64_t sector, std::span<const std::uint8_t> bytes);
  // A run just ended at x: where a used sector lies among its last page's
  // sectors, the page was cut there, and its rest is the free sectors that
  // follow, in order, skipping used ones (the file's clusters were handed
  // out in order among them). Those sectors are kept as its tail.
  void KeepGatheredTail(std::int64_t x);
  // The header read holds page 0 of a secondary file other than the wanted
  // one: its id is kept for the result.
  void NoteOtherFile();
  // A whole disk: one line per partition and the grid it is probed on.
  void LogLayout();
  void FileStartCase(std::int64_t s);
  void FragmentCase(std::int64_t s);
  void ExtendLatestRun(std::int64_t s, std::int32_t p, std::int64_t n, std::int32_t w);
  // Copies the blocks from `record` (already read at x, page number k) on
  // while each is the next page of the file; returns the sector just past
  // the run and the number of pages copied.
  std::int64_t CopyRun(TBatchedAppender& out, std::int64_t x, std::int64_t k, std::int64_t& copied,
                       bool countInFragmentFile);
  // Writes the records gathered for a file; false (reported, the scan
  // stopped) when that fails.
  bool Flush(TBatchedAppender& out);
  // The head page file written out and closed; false as Flush.
  bool CloseHeadFile();

  // ---- Ending the scan ----
  void Finish();
  // The user stopped the scan: the store's files closed as they stand.
  void FinishStopped();

  // Reads the 16 sectors at `sector` into the first 8192 bytes of `page`;
  // bytes the source does not hold (past its end) read as zeros.
  std::int32_t ReadBlock(std::int64_t sector, std::span<std::uint8_t> page);
  bool Append(TBatchedAppender& out, std::span<const std::uint8_t> page, std::int64_t sector);
  void Log(const std::string& line) { R.Line(line); }
  // The store's scan state side file: complete, or the sector reached.
  void RecordState(bool complete) {
    if (!WriteScanState(storeFolder_, {complete, complete ? source_.Total : reached_, source_.Total}))
      R.Message(msg::kWriteFailed + storeFolder_ + kScanStateFileName);
  }
  void Stop() { stopped_ = true; }

  TVolume& V;
  const TScanOptions& O;
  TScanReporter& R;
  std::array<std::uint8_t, 2> wanted_{};  // the file id looked for, little-endian
  TScanResult result_;

  std::string storeFolder_;
  TFileStream fragmentFile_;
  TFileStream indexFile_;
  TFileStream headFile_;  // open only while its run is copied or extended
  // Page records reach the two page files through these, in large writes.
  TBatchedAppender fragmentOut_{fragmentFile_};
  TBatchedAppender headOut_{headFile_};

  TPreparedSource source_;
  // The source as it was before the scan began: no store file may lie on
  // it or on the disk holding it.
  std::optional<TSourceRecord> sourceRecord_;

  std::int64_t resumeSector_ = 0;   // just past the latest run; 0 before the first
  // The tail file: kept only where clusters are smaller than a page.
  TFileStream tailFile_;
  bool keepTails_ = false;
  std::int64_t tailAfter_ = 0;  // a run ended here and no free run began since: its tail is wanted
  bool inUse_ = false;          // the sector probed last lay in a used cluster
  // Free clusters met after the latest run before any used one: the files
  // that lay between the run's piece and the next piece of its file were
  // deleted too, so the next piece may begin at any of them. The first few
  // are kept as tails of the run.
  std::int32_t freeTailsLeft_ = 0;
  std::int64_t tailGrid_ = 1;  // free tails begin a multiple of this many sectors after the run's end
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
  bool stopped_ = false;
  bool userStopped_ = false;  // the user asked the scan to stop
  std::int64_t reached_ = 0;  // the first sector not yet examined
};

bool ScanRun::Start() {
  sourceRecord_ = DescribeSource(SourcePath());
  // Never in place of a file that is no store, nor under a store file's name.
  // (The source itself is refused as such below.)
  if (const TStorePathVerdict v = JudgeStorePath(O.FragmentFilePath);
      v != TStorePathVerdict::Allowed && !IsSourcePath(O.FragmentFilePath)) {
    R.Message(StorePathRefusalMessage(v, O.FragmentFilePath));
    return false;
  }
  // The fragment file first: the store folder is the one it lies in, where
  // the free-cluster map writes its bitmap file too.
  if (!CreateStoreFile(fragmentFile_, O.FragmentFilePath)) return false;
  storeFolder_ = ExtractFilePath(O.FragmentFilePath);
  result_.StoreFolder = storeFolder_;

  if (!O.Source.Named) {
    R.Message(msg::kNoSource);
    return false;
  }

  // The source, opened and measured; reads while preparing are not cut at
  // the total of an earlier source.
  V.Source.Limit = 0;
  TScanSourceOptions sourceOptions = O.Source;
  sourceOptions.BitmapPath = storeFolder_ + kBitmapFileName;
  source_ = V.PrepareScanSource(sourceOptions, R);
  result_.FreeClustersOnly = source_.FreeClustersOnly;
  if (!source_.Ok || source_.ScanStep == 0) return false;  // never a divisor

  resumeSector_ = 0;
  fragmentEnds_.fill(0);

  // The cluster size the assembly repairs page tails with: 8 sectors after
  // a format, when the file's old clusters are not the volume's.
  const std::int16_t clusterSize = O.Source.FormatMode ? std::int16_t{8} : V.Map.SectorsPerCluster;
  if (!WriteSysinfo(storeFolder_ + kSysinfoFileName, clusterSize)) return false;
  // What was read, so that no later output of the tools lands on it.
  if (V.Source.IsOpen()) sourceRecord_ = DescribeSource(V.Source.Path());
  if (sourceRecord_) {
    TFileStream recordFile;
    if (!CreateStoreFile(recordFile, storeFolder_ + kSourceRecordFileName)) return false;
    recordFile.Close();
    if (!WriteSourceRecord(storeFolder_, *sourceRecord_)) {
      R.Message(msg::kWriteFailed + storeFolder_ + kSourceRecordFileName);
      return false;
    }
  }
  if (!CreateStoreFile(indexFile_, storeFolder_ + FragmentIndexFileName(O.FileId))) return false;
  // Without a free map (a whole disk, format mode, every sector) no cluster
  // is known used, so every run keeps its free tails: the clusters after
  // its end, on the grid of the cluster size the assembly assumes.
  keepTails_ = clusterSize > 0 && clusterSize < 16;
  tailGrid_ = std::max<std::int64_t>(clusterSize, 1);
  tailAfter_ = 0;
  inUse_ = false;
  freeTailsLeft_ = 0;
  if (!CreateStoreFile(tailFile_, storeFolder_ + TailFileName(O.FileId))) return false;
  reached_ = source_.StartSector;
  RecordState(false);  // until the last sector was examined

  lastAnnounced_ = "noname";
  V.Source.Limit = source_.Total;
  fragmentRecords_ = 0;
  result_.Began = true;
  R.ScanBegins();

  // The first read-ahead window; it holds only the sectors the source has.
  if (std::int32_t r = V.LoadScanWindow(source_.StartSector, source_.Total); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, source_.StartSector));
    return false;
  }
  Log(msg::kScanning);
  LogLayout();
  return true;
}

bool ScanRun::IsSourcePath(const std::string& path) const {
  if (V.Source.IsOpen() && SameFile(path, V.Source.Path())) return true;
  const std::string& device = O.Source.DevicePath;
  if (!device.empty() && SameFile(path, device)) return true;
  if (IsImageFile(O.Source.Kind)) {
    const std::string image = Trim(O.ImagePath);
    if (!image.empty() && SameFile(path, image)) return true;
  }
  return false;
}

std::string ScanRun::SourcePath() const {
  return IsImageFile(O.Source.Kind) ? Trim(O.ImagePath) : O.Source.DevicePath;
}

bool ScanRun::CreateStoreFile(TFileStream& stream, const std::string& path) {
  // Creating a file empties it: never the source, nor a file on it.
  if (IsSourcePath(path)) {
    R.Message(msg::kOutputIsSource + path);
    return false;
  }
  if (sourceRecord_ && !CheckOutput(path, {sourceRecord_, {}, true}, R)) return false;
  const TSourceReach fence = SourceReach({sourceRecord_, {}, true});
  if (!stream.Create(path, TCreateMode::Replace, &fence)) {
    R.Message(msg::kCreateFailed);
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
    R.Message(msg::kWriteFailed + path);
    return false;
  }
  return true;
}

void ScanRun::ExamineSectors() {
  // A partition: every ScanStep-th sector from StartSector. A whole disk:
  // region by region, each on its own grid.
  std::vector<TProbeRegion> regions = source_.Regions;
  if (regions.empty()) {
    TProbeRegion all;
    all.First = all.Origin = source_.StartSector;
    all.End = source_.Total;
    all.Step = source_.ScanStep;
    regions.push_back(all);
  }
  for (const TProbeRegion& region : regions) {
    const std::int64_t step = std::max(region.Step, 1);
    const std::int64_t end = std::min<std::int64_t>(region.End, source_.Total);
    for (std::int64_t s = region.FirstProbeFrom(region.First); s < end && !stopped_; s += step) {
      reached_ = s;
      R.SectorReached(s);
      R.Yield();
      if (R.StopRequested()) {
        userStopped_ = true;
        result_.StoppedAt = s;
        return;
      }
      ProbeSector(s, static_cast<std::int32_t>(step));
    }
    if (stopped_) return;
  }
}

void ScanRun::ProbeSector(std::int64_t s, std::int32_t step) {
  if (source_.FreeClustersOnly && V.IsSectorInUse(s, R)) {
    inUse_ = true;
    freeTailsLeft_ = 0;
    return;
  }
  if (std::exchange(inUse_, false) && keepTails_ && tailAfter_ > 0 && s >= tailAfter_) KeepTail(s, step);
  // The resume rule: the sectors of the run just stored are not probed again.
  if (ResumeLimit(resumeSector_, step) > s) return;
  // Every page test wants header version 1 in byte 0: a sector that the
  // loaded window holds with another first byte passes none of them.
  if (V.WindowRulesOut(s)) {
    KeepFreeTail(s);
    return;
  }
  if (std::int32_t r = V.ReadPageHeader(header_, true, V.Source.Limit, kScanWindowSectors, s); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, s));
    return;
  }
  if (IsFileHeaderPage(header_, wanted_)) FileStartCase(s);
  else if (IsPageOfFile(header_, wanted_)) FragmentCase(s);
  else {
    NoteOtherFile();
    KeepFreeTail(s);
  }
}

void ScanRun::AppendTail(std::int64_t after, std::int64_t sector, std::span<const std::uint8_t> bytes) {
  if (AppendTailRecord(tailFile_, after, sector, bytes) != 0) {
    R.Message(msg::kWriteFailed + tailFile_.Path());
    Stop();
  }
}

void ScanRun::KeepGatheredTail(std::int64_t x) {
  if (!keepTails_ || !source_.FreeClustersOnly || x < kBlockSectors) return;
  std::int64_t cut = -1;
  for (std::int64_t s = x - kBlockSectors + 1; s < x; ++s)
    if (V.IsSectorInUse(s, R)) {
      cut = s;
      break;
    }
  if (cut < 0) return;
  // The rest is x - cut sectors long; the record holds up to 15.
  const std::int64_t wanted = std::min<std::int64_t>(x - cut, kLeadInSize / kSectorSize);
  constexpr std::int64_t kGatherLimit = 1 << 16;  // sectors looked at past the cut
  std::vector<std::uint8_t> bytes(kLeadInSize, 0);
  std::int64_t gathered = 0;
  for (std::int64_t s = cut; s < cut + kGatherLimit && s < source_.Total && gathered < wanted; ++s) {
    if (V.IsSectorInUse(s, R)) continue;
    std::span<std::uint8_t> into(bytes.data() + gathered * kSectorSize, kSectorSize);
    if (std::int32_t r = V.ReadSectors(into, s, 1); r != 0) {
      Log(msg::ReadError(msg::kSectorReadError, r, s));
      return;
    }
    ++gathered;
  }
  if (gathered < wanted) return;
  AppendTail(x, cut, bytes);
}

void ScanRun::KeepFreeTail(std::int64_t s) {
  if (!keepTails_ || freeTailsLeft_ <= 0 || tailAfter_ <= 0 || s < tailAfter_ || (s - tailAfter_) % tailGrid_ != 0)
    return;
  --freeTailsLeft_;
  KeepSectorsFrom(tailAfter_, s);
}

void ScanRun::NoteOtherFile() {
  const std::array<std::uint8_t, 2> id = {header_[36], header_[37]};
  const std::int32_t fileId = ByteReader(header_).U16(36);
  if (fileId <= 1 || fileId > std::numeric_limits<std::int16_t>::max() || !IsFileHeaderPage(header_, id)) return;
  auto& others = result_.OtherFiles;
  if (std::find(others.begin(), others.end(), fileId) == others.end()) others.push_back(fileId);
}

void ScanRun::KeepTail(std::int64_t s, std::int32_t step) {
  // The free run begins at the first free sector after the used one
  // probed before s.
  std::int64_t start = s;
  for (std::int32_t k = 1; k < step && start - 1 >= tailAfter_ && !V.IsSectorInUse(start - 1, R); ++k) --start;
  const std::int64_t after = tailAfter_;
  tailAfter_ = 0;
  freeTailsLeft_ = 0;
  KeepSectorsFrom(after, start);
}

void ScanRun::KeepSectorsFrom(std::int64_t after, std::int64_t start) {
  std::vector<std::uint8_t> bytes(kLeadInSize, 0);
  if (std::int32_t r = V.ReadSectors(bytes, start, kLeadInSize / kSectorSize); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, start));
    return;
  }
  AppendTail(after, start, bytes);
}

void ScanRun::LogLayout() {
  if (source_.Regions.empty()) return;
  if (!source_.Layout.TableRead) {
    if (!O.Source.AllSectors) Log(msg::kNoPartitionTable);
    return;
  }
  for (const TProbeRegion& region : source_.Regions) {
    const TDiskPartition& p = region.Partition;
    if (p.Scheme.empty()) continue;
    Log(msg::ProbePartition(p.Number, p.Scheme, region.FileSystem.empty() ? "?" : region.FileSystem, p.FirstSector,
                            p.Sectors, region.Step));
  }
}

std::int32_t ScanRun::ReadBlock(std::int64_t sector, std::span<std::uint8_t> page) {
  auto bytes = page.first(kPageSize);
  // Blocks the read-ahead window holds are taken from it: a run's first
  // pages were read with the window already, and reading them again would
  // cost as much as the copy itself.
  const std::int64_t at = (sector - V.ScanWindowStart) * kSectorSize;
  if (sector >= V.ScanWindowStart && sector + kBlockSectors <= V.ScanWindowEnd &&
      at + static_cast<std::int64_t>(kPageSize) <= static_cast<std::int64_t>(V.ScanWindow.size())) {
    std::copy_n(V.ScanWindow.begin() + at, kPageSize, bytes.begin());
    return 0;
  }
  std::memset(bytes.data(), 0, bytes.size());
  return V.ReadSectors(bytes, sector, kBlockSectors);
}

bool ScanRun::Append(TBatchedAppender& out, std::span<const std::uint8_t> page, std::int64_t sector) {
  if (out.AppendPageRecord(page, static_cast<std::int32_t>(sector)) != 0) {
    R.Message(msg::kWriteFailed + out.Path());
    Stop();
    return false;
  }
  return true;
}

bool ScanRun::Flush(TBatchedAppender& out) {
  if (out.Flush() != 0) {
    R.Message(msg::kWriteFailed + out.Path());
    Stop();
    return false;
  }
  return true;
}

bool ScanRun::CloseHeadFile() {
  const bool flushed = Flush(headOut_);
  headFile_.Close();
  return flushed;
}

std::int64_t ScanRun::CopyRun(TBatchedAppender& out, std::int64_t x, std::int64_t k, std::int64_t& copied,
                              bool countInFragmentFile) {
  copied = 0;
  for (;;) {
    if (!Append(out, record_, x)) return x;
    ++copied;
    if (countInFragmentFile) ++fragmentRecords_;
    x += kBlockSectors;
    ++k;
    if (std::int32_t r = ReadBlock(x, record_); r != 0) {
      Log(msg::ReadError(msg::kPageReadError, r, x));
      return x;
    }
    if (k > std::numeric_limits<std::int32_t>::max()) return x;  // no page has a bigger number
    if (!IsNextPage(record_, O.FileId, static_cast<std::int32_t>(k), wanted_)) return x;
  }
}

void ScanRun::FileStartCase(std::int64_t s) {
  // Every page 0 starts a file, whatever follows it: where the file's first
  // piece is shorter than two pages, page 1 lies in another piece, which
  // the fragment case keeps.

  // The head page file is the latest run from now on, even while empty.
  currentStart_ = s;
  currentPages_ = 0;
  currentFirstPage_ = 0;
  runStored_ = true;

  currentHeadFile_ = storeFolder_ + HeadPageFileName(static_cast<std::int32_t>(s));
  if (!CreateStoreFile(headFile_, currentHeadFile_)) {
    Stop();
    return;
  }
  result_.HeadPageFiles.push_back(currentHeadFile_);

  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(msg::ReadError(msg::kPageReadError, r, s));
    headFile_.Close();
    return;
  }

  std::int64_t copied = 0;
  const std::int64_t x = CopyRun(headOut_, s, 0, copied, false);
  currentPages_ = copied;
  if (stopped_) return;

  resumeSector_ = x;
  tailAfter_ = x;
  freeTailsLeft_ = kFreeTailsPerRun;
  KeepGatheredTail(x);
  if (!CloseHeadFile()) return;
  if (CheckHeadPageFile(currentHeadFile_, R) == 0) lastAnnounced_ = currentHeadFile_;
}

void ScanRun::FragmentCase(std::int64_t s) {
  const std::int32_t w = FindOverlapSlot(s, fragmentEnds_);
  if (w == -2) {
    Log(msg::kFiveOverlaps + std::to_string(s));
    return;
  }
  if (w == -1) return;

  const std::int32_t p = PageNumberOf(header_);
  if (O.Continuity && runStored_ && ContinuesLatestRun(s, p, currentStart_, currentPages_, currentFirstPage_)) {
    ExtendLatestRun(s, p, (s - currentStart_) / 16, w);
    return;
  }

  // The lead-in: the 15 sectors before s.
  if (s < 15) {
    std::fill(leadIn_.begin(), leadIn_.end(), 0);
  } else if (std::int32_t r = V.ReadSectors(leadIn_, s - 15, 15); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, s));
    return;
  }
  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, s));
    return;
  }
  // The run, then its fragment record.
  const std::int32_t first = PageNumberOf(record_);
  std::int64_t length = 0;
  const std::int64_t x = CopyRun(fragmentOut_, s, first, length, true);
  if (stopped_) return;

  fragmentEnds_[static_cast<std::size_t>(w)] =
      static_cast<std::int32_t>(std::min<std::int64_t>(x, std::numeric_limits<std::int32_t>::max()));
  resumeSector_ = x;
  tailAfter_ = x;
  freeTailsLeft_ = kFreeTailsPerRun;
  KeepGatheredTail(x);
  currentStart_ = s;
  currentPages_ = length;
  currentFirstPage_ = first;
  runStored_ = true;

  if (AppendFragmentRecord(indexFile_, fragmentRecords_, static_cast<std::int32_t>(length), first,
                           static_cast<std::int32_t>(s), leadIn_) != 0) {
    R.Message(msg::kWriteFailed + indexFile_.Path());
    Stop();
  }
}

void ScanRun::ExtendLatestRun(std::int64_t s, std::int32_t p, std::int64_t n, std::int32_t w) {
  const bool headRun = currentFirstPage_ == 0;

  if (headRun) {
    if (IsSourcePath(currentHeadFile_) || !headFile_.OpenWrite(currentHeadFile_)) {
      R.Message(msg::kReopenFailed + currentHeadFile_);
      return;
    }
  }
  TBatchedAppender& out = headRun ? headOut_ : fragmentOut_;

  // The page at s is read before any gap block is stored, so that a failed
  // read leaves the run exactly as it was.
  if (std::int32_t r = ReadBlock(s, record_); r != 0) {
    Log(msg::ReadError(msg::kSectorReadError, r, s));
    if (headRun) headFile_.Close();
    return;
  }

  // The gap, stored as it lies; an unreadable block is stored as a page of
  // zeros so that record k keeps the place of page k.
  for (std::int64_t i = 0; i < n - currentPages_; ++i) {
    const std::int64_t g = currentStart_ + 16 * currentPages_ + 16 * i;
    if (std::int32_t r = ReadBlock(g, gapRecord_); r != 0) {
      Log(msg::ReadError(msg::kSectorReadError, r, g));
      std::fill(gapRecord_.begin(), gapRecord_.end(), 0);
    }
    if (!Append(out, gapRecord_, g)) return;
    if (!headRun) ++fragmentRecords_;
  }

  // The continuation from s on.
  std::int64_t copied = 0;
  const std::int64_t x = CopyRun(out, s, PageNumberOf(record_), copied, !headRun);
  if (stopped_) return;
  const std::int64_t rel = static_cast<std::int64_t>(p) - currentFirstPage_ + copied;

  // A fragment's record now covers the gap and the continuation.
  if (!headRun) {
    fragmentEnds_[static_cast<std::size_t>(w)] =
        static_cast<std::int32_t>(std::min<std::int64_t>(x, std::numeric_limits<std::int32_t>::max()));
    if (RewriteLastFragmentRecord(indexFile_, fragmentRecords_, static_cast<std::int32_t>(rel)) != 0) {
      R.Message(msg::kWriteFailed + indexFile_.Path());
      Stop();
      return;
    }
  }
  resumeSector_ = x;
  tailAfter_ = x;
  freeTailsLeft_ = kFreeTailsPerRun;
  KeepGatheredTail(x);
  currentPages_ = rel;

  if (headRun) {
    if (!CloseHeadFile()) return;
    if (lastAnnounced_ != currentHeadFile_ && CheckHeadPageFile(currentHeadFile_, R) == 0)
      lastAnnounced_ = currentHeadFile_;
  }
}

void ScanRun::Finish() {
  if (!Flush(fragmentOut_)) return;
  fragmentFile_.Close();
  indexFile_.Close();
  tailFile_.Close();
  Log(msg::kScanDone);
  // A head page file counts as found from its creation.
  if (result_.HeadPageFiles.empty()) {
    R.Message(msg::kNoMdf);
    result_.Status = TScanStatus::NotFound;
    return;
  }
  R.Message(msg::kFoundMdf);
  result_.Status = TScanStatus::Found;
}

void ScanRun::FinishStopped() {
  // What was copied before the stop stays in the store.
  CloseHeadFile();
  Flush(fragmentOut_);
  fragmentFile_.Close();
  indexFile_.Close();
  R.Message(msg::ScanStopped(result_.StoppedAt, source_.Total));
  result_.Status = TScanStatus::UserStopped;
}

}  // namespace

TScanResult RunScan(TVolume& volume, const TScanOptions& options, TScanReporter& reporter) {
  return ScanRun(volume, options, reporter).Execute();
}

std::int32_t CheckHeadPageFile(const std::string& path, TReporter& reporter) {
  TFileStream file;
  if (!file.OpenRead(path)) {
    reporter.Message(msg::kHeadOpenFailed + path);
    return 1;
  }
  // Files of 32 records or fewer are not announced.
  if (RoundHalfEven(file.Size(), kPageRecordSize) <= 32) return 1;
  // Record 0: the file header page with the file's size.
  std::vector<std::uint8_t> page(kPageSize);
  if (file.ReadAt(0, page) != kPageSize) {
    reporter.Line(msg::kHeadReadFailed1);
    return 1;
  }
  FixTornBits(page);
  std::int32_t pageCount = 0;
  if (ReadFilePageCount(page, pageCount) != 0) return 1;
  // Record 32: the file list with the physical file name.
  if (file.ReadAt(kPage32Offset, page) != kPageSize) {
    reporter.Line(msg::kHeadReadFailed2);
    return 1;
  }
  FixTornBits(page);
  std::string name;
  if (FindMdfFileName(page, name) != 0) return 1;
  reporter.Line(msg::FoundMdfLine(name, std::int64_t{pageCount} * 8));
  return 0;
}

}  // namespace kestrav
