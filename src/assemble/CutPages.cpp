#include "assemble/CutPages.h"

#include <algorithm>
#include <array>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "scan/StoreRecords.h"

namespace kestrav {

namespace {

std::int32_t PageTrials(std::int32_t sectorsPerCluster) {
  if (sectorsPerCluster <= 0 || sectorsPerCluster >= kSectorsPerPage) return 0;
  return static_cast<std::int32_t>(RoundHalfEven(kSectorsPerPage, sectorsPerCluster));
}

}  // namespace

TCutPageMender::TCutPageMender(const TStore& store, std::uint16_t fileId)
    : St(store), fileId_(fileId), trials_(PageTrials(store.SectorsPerCluster)),
      clusterBytes_(static_cast<std::size_t>(std::max<std::int32_t>(store.SectorsPerCluster, 0)) * kSectorSize),
      trial_(kPageSize, 0) {
  if (trials_ > 0) index_.OpenRead(St.FragmentIndexPath());
}

bool TCutPageMender::LeadIn(std::int32_t row, std::vector<std::uint8_t>& bytes) {
  bytes.resize(kLeadInSize);
  const std::int64_t at = std::int64_t{row - 1} * kFragmentRecordSize + (kFragmentRecordSize - kLeadInSize);
  return row >= 1 && row <= St.FragmentCount() && index_.ReadAt(at, bytes) == kLeadInSize;
}

bool TCutPageMender::LastRecordTail(std::int32_t row, std::vector<std::uint8_t>& bytes) {
  if (row < 1 || row > St.FragmentCount()) return false;
  const TFragmentRow& fragment = St.Row(row);
  if (fragment.Length < 1) return false;
  // The last kLeadInSize bytes of the record's page: what lay on the volume
  // after the fragment's last cluster, where its page was cut.
  bytes.resize(kLeadInSize);
  const std::int64_t at = (std::int64_t{fragment.FilePos} - 1) * kPageRecordSize + (kPageSize - kLeadInSize);
  return fragment.FilePos >= 1 && St.FragmentFileStream.ReadAt(at, bytes) == kLeadInSize;
}

void TCutPageMender::LoadWideTails() {
  if (wideLoaded_) return;
  wideLoaded_ = true;
  if (St.FragmentCount() > kWideSearchFragments) return;
  // Only the bytes a trial can take: (trials - 1) clusters.
  const std::size_t kept =
      std::min(static_cast<std::size_t>(trials_ - 1) * clusterBytes_, static_cast<std::size_t>(kLeadInSize));
  wideBytes_.assign(kLeadInSize, 0);
  std::vector<std::uint8_t> bytes;
  for (int afterRecord = 0; afterRecord < 2; ++afterRecord)
    for (std::int32_t r = 1; r <= St.FragmentCount(); ++r)
      if (afterRecord ? LastRecordTail(r, bytes) : LeadIn(r, bytes))
        wide_.push_back({r, afterRecord != 0, std::vector<std::uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(kept), bytes.end())});
}

void TCutPageMender::LoadKeptTails() {
  if (keptLoaded_) return;
  keptLoaded_ = true;
  if (!St.StoreFolder.empty() && tails_.OpenRead(St.StoreFolder + TailFileName(fileId_)))
    keptAfter_ = ReadTailKeys(tails_);
}

TPageProof TCutPageMender::Try(std::span<const std::uint8_t> page, std::span<const std::uint8_t> source,
                               std::int32_t pageNo, std::vector<std::uint8_t>& best, std::int32_t& clusters,
                               bool atStart, std::size_t restBytes) {
  for (std::int32_t t = 1; t < trials_; ++t) {
    const std::size_t tail = std::min(static_cast<std::size_t>(t) * clusterBytes_, std::size_t{kLeadInSize});
    if (tail > source.size()) break;
    if (restBytes != 0 && tail != restBytes) continue;
    std::copy_n(page.begin(), kPageSize - tail, trial_.begin());
    const auto from = atStart ? source.begin() : source.end() - static_cast<std::ptrdiff_t>(tail);
    std::copy_n(from, tail, trial_.begin() + static_cast<std::ptrdiff_t>(kPageSize - tail));
    const TPageProof proof = ProvePage(trial_, pageNo, fileId_);
    if (proof != TPageProof::Refuted) {
      best = trial_;
      clusters = t;
      return proof;
    }
  }
  return TPageProof::Refuted;
}

TCutPageFix TCutPageMender::Mend(std::span<std::uint8_t> page, std::int32_t pageNo, std::int32_t nextRow,
                                 std::int64_t pageSector) {
  TCutPageFix fix;
  if (trials_ == 0 || page.size() < static_cast<std::size_t>(kPageSize)) return fix;
  // The expected places of its tail: the fragment that follows in the
  // assembly, those that begin with the next page. A page with such a
  // follower whose lead-ins cannot be read cannot be judged: Failed.
  std::vector<std::int32_t> rows;
  if (nextRow >= 1 && nextRow <= St.FragmentCount()) rows.push_back(nextRow);
  const auto& index = St.FragmentIndex;
  auto at = std::lower_bound(index.begin(), index.end(), pageNo + 1,
                             [](const TFragmentIndexEntry& e, std::int32_t p) { return e.FirstPage < p; });
  for (; at != index.end() && at->FirstPage == pageNo + 1; ++at)
    if (at->FragmentNo + 1 != nextRow) rows.push_back(at->FragmentNo + 1);

  if (!rows.empty() && !index_.IsOpen()) {
    fix.Outcome = TCutOutcome::Failed;
    return fix;
  }
  // Only a page whose header is this page's can be this page cut.
  const ByteReader header(page);
  if (header.U8(0) != 1 || header.I32(32) != pageNo || header.U16(36) != fileId_) return fix;
  const TPageProof asRead = ProvePage(page, pageNo, fileId_);
  if (asRead != TPageProof::Refuted) {
    fix.Outcome = TCutOutcome::Whole;
    fix.Proven = asRead == TPageProof::Proven;
    return fix;
  }
  std::vector<std::uint8_t> bytes, best, first;
  std::vector<std::vector<std::uint8_t>> consistent;  // distinct pages that passed
  // False when the source decided the page (proven).
  const auto consider = [&](std::span<const std::uint8_t> source, std::int32_t row, bool afterRecord,
                            bool atStart = false, std::size_t restBytes = 0) {
    std::int32_t clusters = 0;
    const TPageProof proof = Try(page, source, pageNo, best, clusters, atStart, restBytes);
    if (proof == TPageProof::Refuted) return true;
    if (proof == TPageProof::Proven) {
      std::copy(best.begin(), best.end(), page.begin());
      fix = {TCutOutcome::Mended, row, afterRecord, clusters, true, 1};
      return false;
    }
    if (std::find(consistent.begin(), consistent.end(), best) != consistent.end()) return true;
    consistent.push_back(best);
    if (consistent.size() == 1) {
      first = best;
      fix = {TCutOutcome::Mended, row, afterRecord, clusters, false, 1};
    }
    return true;
  };
  // Where the scan saw in the free map where the page was cut, the free
  // sectors that follow the cut are its rest: taken when the page's own
  // evidence does not refute them, before any other place.
  std::int32_t keptSector = 0;
  const auto restOf = [&](std::size_t k) -> std::size_t {
    const std::int64_t rest = std::int64_t{keptAfter_[k]} - keptSector;
    return rest > 0 && rest < kSectorsPerPage ? static_cast<std::size_t>(rest) * kSectorSize : 0;
  };
  if (pageSector >= 0) {
    LoadKeptTails();
    for (std::size_t k = 0; k < keptAfter_.size(); ++k) {
      if (keptAfter_[k] != pageSector + kSectorsPerPage ||
          !ReadTailBytes(tails_, static_cast<std::int64_t>(k), bytes, &keptSector) || restOf(k) == 0)
        continue;
      std::int32_t clusters = 0;
      const TPageProof proof = Try(page, bytes, pageNo, best, clusters, true, restOf(k));
      if (proof == TPageProof::Refuted) continue;
      std::copy(best.begin(), best.end(), page.begin());
      fix = {TCutOutcome::Mended, 0, false, clusters, proof == TPageProof::Proven, 1};
      return fix;
    }
  }
  for (std::int32_t row : rows)
    if (LeadIn(row, bytes) && !consider(bytes, row, false)) return fix;
  // Then the start of the first free run after the piece that ends with the
  // page, as the scan kept it: where the file's next piece began.
  if (pageSector >= 0) {
    LoadKeptTails();
    for (std::size_t k = 0; k < keptAfter_.size(); ++k)
      if (keptAfter_[k] == pageSector + kSectorsPerPage &&
          ReadTailBytes(tails_, static_cast<std::int64_t>(k), bytes, &keptSector) &&
          !consider(bytes, 0, false, true, restOf(k)))
        return fix;
  }
  // Elsewhere only a checksum proves a tail: torn-page bits and structure
  // let many tails of other pages through (a page with few records keeps
  // little of itself in its tail), so that a page without a checksum is
  // mended only from the expected places.
  const bool checksum = (page[5] & 0x0F) == 2;
  if (checksum) LoadWideTails();
  for (const TTailSource& source : checksum ? wide_ : std::vector<TTailSource>{}) {
    if (!source.AfterRecord && std::find(rows.begin(), rows.end(), source.Row) != rows.end()) continue;
    // A tail shorter than the lead-in is kept at its end.
    std::copy(source.Tail.begin(), source.Tail.end(), wideBytes_.end() - static_cast<std::ptrdiff_t>(source.Tail.size()));
    if (!consider(wideBytes_, source.Row, source.AfterRecord)) return fix;
  }
  if (checksum && St.FragmentCount() <= kWideSearchFragments) {
    LoadKeptTails();
    for (std::size_t k = 0; k < keptAfter_.size(); ++k)
      if (ReadTailBytes(tails_, static_cast<std::int64_t>(k), bytes, &keptSector) &&
          !consider(bytes, 0, false, true, restOf(k)))
        return fix;
  }
  if (consistent.empty()) {
    fix.Outcome = TCutOutcome::Unmended;
    return fix;
  }
  std::copy(first.begin(), first.end(), page.begin());
  if (consistent.size() > 1) fix.Outcome = TCutOutcome::Ambiguous;
  fix.Candidates = static_cast<std::int32_t>(consistent.size());
  return fix;
}

std::int64_t LastPageSector(const TStore& store, const TDataFile& file, const TListEntry& item) {
  if (item.Row == 0) {
    if (file.PageRecordSize != kPageRecordSize || file.HeadPageCount < 1) return -1;
    std::array<std::uint8_t, 4> sector{};
    const std::int64_t at = std::int64_t{file.HeadPageCount - 1} * kPageRecordSize + kPageSize;
    if (file.DataFileStream.ReadAt(at, sector) != 4) return -1;
    return ByteReader(sector).I32(0);
  }
  if (item.Row < 1 || item.Row > store.FragmentCount()) return -1;
  const TFragmentRow& row = store.FragmentTable[static_cast<std::size_t>(item.Row - 1)];
  return std::int64_t{row.At} + std::int64_t{std::max(row.Length, 1) - 1} * kSectorsPerPage;
}

bool SizeFromMendedHead(const TStore& store, TDataFile& file) {
  if (file.DeclaredFilePages > 0) return true;
  // Page 0 is cut only as the head run's one page; its record gives the
  // sector where it began.
  std::vector<std::uint8_t> record(kPageRecordSize, 0);
  if (file.DataFileStream.Size() != kPageRecordSize || file.DataFileStream.ReadAt(0, record) != kPageRecordSize)
    return false;
  std::vector<std::uint8_t> page(record.begin(), record.begin() + kPageSize);
  TCutPageMender mender(store, static_cast<std::uint16_t>(store.FileId));
  if (mender.Mend(page, 0, 0, ByteReader(record).I32(kPageSize)).Outcome != TCutOutcome::Mended) return false;
  FixTornBits(page);
  return TakeDeclaredSize(file, page);
}

void ReportMendFailed(TReporter& reporter) {
  reporter.Message(msg::kFileOpenFailed);
  reporter.Message(msg::kRepairFailed);
}

std::string CutPageLine(std::int32_t pageNo, const TCutPageFix& fix) {
  if (fix.Outcome == TCutOutcome::Unmended) return msg::CutPageUnmendedLine(pageNo);
  if (fix.Outcome == TCutOutcome::Ambiguous) return msg::CutPageAmbiguousLine(pageNo, fix.Candidates, fix.Row);
  return "";
}

}  // namespace kestrav
