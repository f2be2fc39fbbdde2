#include "browse/Database.h"

#include <algorithm>
#include <limits>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "browse/TableRows.h"
#include "format/CatalogReader.h"
#include "format/Page.h"
#include "platform/Messages.h"
#include "scan/OpenStore.h"
#include "volume/PageStreams.h"

namespace kestrav {

namespace {

// A count the index accepts; counts past its capacity stay past it and are
// refused there.
std::int32_t IndexCount(std::int64_t records) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(records, std::numeric_limits<std::int32_t>::max()));
}

// The records of a page stream that lie in chosen ranges; any other record
// reads as unreadable, so its index entry stays all zero.
class TChosenRecordsSource : public TPageSource {
 public:
  TChosenRecordsSource(TPageSource& stream, std::vector<TRecordRange> chosen) : stream_(stream) {
    std::sort(chosen.begin(), chosen.end(),
              [](const TRecordRange& a, const TRecordRange& b) { return a.First < b.First; });
    for (const TRecordRange& r : chosen) {
      if (r.Count <= 0) continue;
      if (!ranges_.empty() && r.First - ranges_.back().First <= ranges_.back().Count)
        ranges_.back().Count = std::max(ranges_.back().Count, r.First - ranges_.back().First + r.Count);
      else
        ranges_.push_back(r);
    }
  }
  bool ReadPage(std::int64_t n, std::span<std::uint8_t> page) override {
    return Chosen(n) && stream_.ReadPage(n, page);
  }
  bool ReadHeader(std::int64_t n, std::span<std::uint8_t> header) override {
    return Chosen(n) && stream_.ReadHeader(n, header);
  }

 private:
  bool Chosen(std::int64_t n) const {
    // The range that starts last at or before n.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), n,
                                        [](std::int64_t v, const TRecordRange& r) { return v < r.First; });
    return after != ranges_.begin() && n - std::prev(after)->First < std::prev(after)->Count;
  }

  TPageSource& stream_;
  std::vector<TRecordRange> ranges_;  // disjoint, not touching, ascending; Count > 0
};

// Indexes Count records of Stream as entries FirstNo on, the gauge running
// from 0 to 100; with Chosen, only the records in those ranges. False after
// the refusal was reported.
bool IndexStream(TDatabase& Database, const TFileStream& Stream, std::int16_t RecordSize, std::int32_t FirstNo,
                 std::int32_t Count, TReporter& Reporter, const std::vector<TRecordRange>* Chosen = nullptr) {
  Reporter.Percent(0);
  TFilePageSource file(Stream, RecordSize);
  std::optional<TChosenRecordsSource> chosen;
  if (Chosen) chosen.emplace(file, *Chosen);
  TPageSource& source = chosen ? static_cast<TPageSource&>(*chosen) : file;
  std::string refusal;
  const std::int32_t result = BuildPageIndex(
      Database.PageIndex, source, RecordSize, FirstNo, Count,
      [&](int percent) {
        Reporter.Percent(percent);
        Reporter.Yield();
      },
      &refusal);
  if (result != 0) Reporter.Message(refusal);
  return result == 0;
}

// Indexes a further stream behind those indexed so far: its first number is
// the index's count, which grows by its records when it was indexed. False
// when there is no stream or the index refused it.
bool IndexFurtherStream(TDataFile& File, TDatabase& Database, const TFileStream* Stream, TReporter& Reporter,
                        const std::vector<TRecordRange>* Chosen = nullptr) {
  TPageIndex& index = Database.PageIndex;
  File.StreamFirstPage.push_back(index.Count);
  if (!Stream) return false;
  // A count past the index's capacity is refused by the index, which says
  // so; the stream then adds no entries.
  const std::int32_t m = IndexCount(PageRecordCount(Stream->Size(), File.PageRecordSize));
  if (!IndexStream(Database, *Stream, File.PageRecordSize, index.Count, m, Reporter, Chosen)) return false;
  index.Count += m;
  return true;
}

// The page index over the data file stream and every further stream (with
// Chosen, the one further stream in its chosen records only). False when
// the data file stream could not be indexed (the index then has no entries
// in use, so no page of an earlier database is read from this file).
bool IndexStreams(TDataFile& File, TDatabase& Database, std::int64_t Records, TReporter& Reporter,
                  const std::vector<TRecordRange>* Chosen = nullptr) {
  TPageIndex& index = Database.PageIndex;
  File.StreamFirstPage.clear();
  if (!IndexStream(Database, File.DataFileStream, File.PageRecordSize, 0, IndexCount(Records), Reporter)) {
    index.Count = 0;
    return false;
  }
  index.Count = static_cast<std::int32_t>(Records);
  Database.FileEnd = File.PageSourceStreams.empty() ? Records : -1;
  for (const auto& stream : File.PageSourceStreams)
    IndexFurtherStream(File, Database, stream.get(), Reporter, Chosen);
  return true;
}

// Makes a second read-only handle on the fragment file the one further
// stream. False after "碎片文件未打开..." when it cannot be opened (no
// further stream then).
bool AddFragmentStream(TDataFile& File, const TFileStream* FragmentFile, TReporter& Reporter) {
  File.DropFurtherStreams();
  auto stream = std::make_unique<TFileStream>();
  if (!FragmentFile || !FragmentFile->IsOpen() || !stream->OpenRead(FragmentFile->Path())) {
    Reporter.Message(msg::kNoFragmentFile);
    return false;
  }
  File.PageSourceStreams.push_back(std::move(stream));
  return true;
}

// The version named by the boot page (record 9 of the data file stream),
// kDefaultBootVersion when that record cannot be read whole. Damage, when
// record 9 is not the boot page (page 9, type 13), says what it is.
std::int32_t ReadBootVersion(const TDataFile& File, std::vector<TNamedDamage>& Damage) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max<std::int16_t>(File.PageRecordSize, 1)));
  const auto damaged = [&](const std::string& what) {
    Damage.push_back({msg::kDatabaseDamageTable, {TDamageKind::BootPageDamaged, kBootPage, -1, 0, 0, what}});
  };
  if (!File.ReadDataFileRecord(kBootPage, record)) {
    damaged("record 9 cannot be read whole");
    return kDefaultBootVersion;
  }
  const TPageIndexEntry e = MakePageIndexEntry(record);
  if (std::all_of(record.begin(), record.begin() + std::min<std::size_t>(record.size(), kPageSize),
                  [](std::uint8_t b) { return b == 0; }))
    damaged("all zero: the version is not known");
  else if (e.PageType != PageType::Boot || e.PageNo != kBootPage)
    damaged("record 9 holds a page of type " + std::to_string(e.PageType) + " that names page " +
            std::to_string(e.FileNo) + ":" + std::to_string(e.PageNo));
  else if (!CheckPageIntegrity(std::span<const std::uint8_t>(record).first(std::min<std::size_t>(record.size(), kPageSize))))
    damaged("fails its checksum or torn-page check");
  return BootVersion(record);
}

// The file id of a secondary data file: record 0 is a file header page of a
// file other than the primary one and record 9 is no boot page. 0 otherwise.
std::uint16_t SecondaryFileId(const TDataFile& File) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max<std::int16_t>(File.PageRecordSize, 1)));
  if (!File.ReadDataFileRecord(0, record)) return 0;
  const TPageIndexEntry header = MakePageIndexEntry(record);
  if (header.PageType != PageType::FileHeader || header.PageNo != 0 || header.FileNo <= 1) return 0;
  if (File.ReadDataFileRecord(kBootPage, record) && MakePageIndexEntry(record).PageType == PageType::Boot) return 0;
  return header.FileNo;
}

}  // namespace

void TReportingWalkObserver::PageDecoded(std::int32_t ObjectKey, std::int32_t PageNo, std::int32_t SlotCount) {
  reporter_.DiagnosticLog(msg::PageLogLine(ObjectKey, PageNo, SlotCount));
}

void TReportingWalkObserver::PageUnreadable(std::int32_t Position) {
  reporter_.DiagnosticLog(msg::kPageReadFailedLog + std::to_string(Position) + msg::kPageReadFailed);
  reporter_.Message(msg::kPageReadFailed);
}

bool OpenForBrowsing(TDataFile& File, const std::string& Path, std::int16_t RecordSize, TReporter& Reporter) {
  if (OpenDataFile(File, Path, Reporter) != 0) return false;
  File.DropFurtherStreams();
  File.PageRecordSize = RecordSize;
  return true;
}

TReadCatalogResult ReadCatalog(TDataFile& File, TDatabase& Database, TSqlVersion FallbackVersion,
                               TBrowseReporter& Reporter, const TChosenFragments* Fragments) {
  TReadCatalogResult result;
  Database.Damage.clear();
  const std::int64_t records = File.DataFileRecords();
  if (records < kMinPageRecords) {
    Reporter.Message(msg::kInvalidFile);
    result.Status = TReadCatalogStatus::InvalidFile;
    return result;
  }
  if (const std::uint16_t fileId = SecondaryFileId(File)) {
    Reporter.Message(msg::SecondaryFile(fileId));
    result.Status = TReadCatalogStatus::SecondaryFile;
    return result;
  }
  std::vector<TNamedDamage> damage;
  const std::int32_t bootVersion = ReadBootVersion(File, damage);
  const std::optional<TSqlVersion> known = VersionOfBoot(bootVersion);
  const TSqlVersion version = known.value_or(FallbackVersion);
  // Versions read with the layouts of another build: say which one failed.
  const bool borrowed =
      !known || (version == TSqlVersion::Sql2005 && bootVersion != 611) || NewerCatalog(bootVersion);
  result.Version = version;
  result.BootVersion = bootVersion;
  result.VersionKnown = known.has_value();
  Database.Catalog.Version = version;
  // The changes of layout within a version follow the boot version; a
  // version read with the layouts of the chosen button is read as that
  // version's own.
  Database.Catalog.BootVersion = known ? bootVersion : 0;
  if (!known) Reporter.Line(msg::UnknownVersionReadAs(bootVersion, VersionName(version)));
  else if (NewerCatalog(bootVersion)) Reporter.Line(msg::NewerVersionRead(bootVersion, ProductOfBoot(bootVersion)));
  if (Fragments && !AddFragmentStream(File, Fragments->FragmentFile, Reporter)) Fragments = nullptr;
  if (!IndexStreams(File, Database, records, Reporter, Fragments ? &Fragments->Records : nullptr)) {
    result.Status = TReadCatalogStatus::IndexRefused;
    return result;
  }
  if (Fragments) {
    for (const auto& [record, page] : Fragments->MendedHeadRecords)
      if (record >= 0 && record < records) File.MendedPages[record] = page;
    // The fragment file's records follow the head page file's.
    const std::int64_t base = File.StreamFirstPage.empty() ? 0 : File.StreamFirstPage.front();
    if (File.PageSourceStreams.size() == 1 && Database.PageIndex.Count > base)
      for (const auto& [record, page] : Fragments->MendedFragmentRecords)
        if (record >= 0 && record < Database.PageIndex.Count - base) File.MendedPages[base + record] = page;
  }

  TReportingWalkObserver observer(Reporter);
  const TCatalogResult read =
      ReadCatalogTables(File, Database.PageIndex, Database.Catalog, observer, Database.FileEnd);
  // Each damage found is said, whatever the reading's outcome.
  // A system table read twice (its rows feed two catalog tables) names
  // its damage once.
  for (const TNamedDamage& d : read.Damage) {
    const auto same = [&](const TNamedDamage& e) {
      return e.Table == d.Table && e.Damage.Kind == d.Damage.Kind && e.Damage.PageNo == d.Damage.PageNo &&
             e.Damage.Slot == d.Damage.Slot;
    };
    if (std::none_of(damage.begin(), damage.end(), same)) damage.push_back(d);
  }
  for (const TNamedDamage& d : damage) ReportDamage(Reporter, d.Table, d.Damage);
  Database.Damage = damage;
  result.Damage = damage;
  // A version read with the layouts of another build that fails to read
  // is named.
  const auto nameVersion = [&] {
    if (!known) Reporter.Message(msg::UnknownVersion(bootVersion, VersionName(version)));
    else if (borrowed) Reporter.Message(msg::VersionNotRead(bootVersion));
  };
  if (read.Status != TCatalogStatus::Ok) nameVersion();
  switch (read.Status) {
    case TCatalogStatus::StructureFailed:
      if (!read.Reason.empty()) Reporter.Message(read.Reason);
      Reporter.Message(msg::StructureFailed(read.ObjectId));
      result.Status = TReadCatalogStatus::StructureFailed;
      return result;
    case TCatalogStatus::DataFailed:
      Reporter.Message(msg::DataFailed(read.ObjectId));
      result.Status = TReadCatalogStatus::DataFailed;
      return result;
    case TCatalogStatus::LimitReached:
      Reporter.Message(read.Reason);
      result.Status = TReadCatalogStatus::LimitReached;
      return result;
    case TCatalogStatus::Ok:
      break;
  }
  // Without pages of the objects' or the columns' table there is no
  // catalog: say which are missing rather than list no table.
  std::string missing;
  for (const std::string& name : read.TablesWithoutPages) {
    const bool essential = name == "sysobjects" || name == "syscolumns" || name == "sysschobjs" || name == "syscolpars";
    if (essential) missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) {
    Reporter.Message(msg::NoCatalog(missing));
    nameVersion();
    result.Status = TReadCatalogStatus::NoCatalog;
    return result;
  }
  result.UserTables = UserTableNames(Database.Catalog);
  return result;
}

bool IndexFragmentFile(TDataFile& File, TDatabase& Database, const TFileStream& FragmentFile,
                       TBrowseReporter& Reporter) {
  Database.FileEnd = -1;
  if (!AddFragmentStream(File, &FragmentFile, Reporter)) return false;
  return IndexFurtherStream(File, Database, File.PageSourceStreams.back().get(), Reporter);
}

}  // namespace kestrav
