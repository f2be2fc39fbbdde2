#include "jobs/Recover.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>

#include "assemble/Combine.h"
#include "assemble/PageCheck.h"
#include "assemble/Verify.h"
#include "browse/TableRows.h"
#include "format/Version.h"
#include "jobs/Naming.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "scan/OpenStore.h"
#include "scan/OutputGuard.h"
#include "scan/SourceRecord.h"
#include "volume/Volume.h"

namespace kestrav {

TScanResult ScanSource(const TScanJobOptions& o, TScanReporter& reporter) {
  TScanResult stopped;
  const bool secondary = o.FileId != 0;
  TVolume volume;
  if (!volume.OpenImage(o.Source, reporter)) return stopped;
  // A partition image is read by its file system (format mode needs none);
  // a whole disk sector by sector.
  if (!o.WholeDisk && !volume.ReadPartitionFileSystem(reporter, !o.FormatMode)) return stopped;
  if (secondary && o.FileId <= 1) {
    reporter.Message(msg::kNdfId);
    return stopped;
  }
  TScanOptions options;
  options.FragmentFilePath = o.Store;
  options.Source.Kind = o.WholeDisk ? TSourceKind::WholeDiskImage : TSourceKind::PartitionImage;
  options.Source.FormatMode = o.WholeDisk || o.FormatMode;
  options.Source.FreeClustersOnly = !o.WholeDisk && !o.AllSectors;
  options.Source.AllSectors = o.AllSectors || o.FormatMode;
  options.ImagePath = o.Source;
  options.Continuity = o.Continuity;
  options.FileId = static_cast<std::int16_t>(secondary ? o.FileId : 1);
  return RunScan(volume, options, reporter);
}

TTableReads ReadTables(const std::string& path, TBrowseReporter& reporter) {
  TTableReads reads;
  TDataFile file;
  TDatabase database;
  if (!OpenForBrowsing(file, path, kPageSize, reporter)) return reads;
  const TReadCatalogResult read = ReadCatalog(file, database, TSqlVersion::Sql2000, reporter);
  if (read.Version) reads.Version = ExactVersionName(read.BootVersion);
  if (read.Status != TReadCatalogStatus::Ok) return reads;
  reads.Read = true;
  for (const std::string& name : read.UserTables) {
    const auto table = FindTable(database.Catalog, name);
    TTableCursor cursor;
    if (!table) {
      ++reads.Unreadable;
      continue;
    }
    const TOpenTableResult opened = OpenTable(file, database, table->ObjectId, cursor, reporter);
    if (opened.Status != TOpenTableStatus::Ok) {
      ++reads.Unreadable;
      continue;
    }
    bool damaged = !opened.Damage.empty(), readable = true;
    for (std::int32_t position = 0;;) {
      const TBlockResult block =
          ReadTableBlock(file, database, cursor, position, reporter, [](const TRow&) { return true; });
      if (!block.Read) {
        readable = false;
        break;
      }
      damaged = damaged || !block.Damage.empty() || block.SuspectRows > 0;
      if (!block.More) break;
      position = cursor.NextTablePage;
    }
    if (!readable) ++reads.Unreadable;
    else if (damaged) ++reads.WithLosses;
    else ++reads.Whole;
  }
  return reads;
}

bool TRecoveredFile::Complete() const {
  return PagesMissing == 0 && PagesSuspect == 0 &&
         (Secondary || (TablesWithLosses == 0 && TablesUnreadable == 0));
}

namespace {

// Two file names the same on a file system that ignores the case of ASCII
// letters.
bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A file of the recovery: its name and the measures taken before it is verified.
TRecoveredFile FileNamed(const std::string& name, std::optional<std::int64_t> declared = std::nullopt,
                         std::optional<std::int64_t> recovered = std::nullopt,
                         std::optional<std::int64_t> missing = std::nullopt) {
  TRecoveredFile file;
  file.Name = name;
  file.DeclaredPages = declared;
  file.PagesRecovered = recovered;
  file.PagesMissing = missing;
  return file;
}

// The recovery's phases, each a step of Run.
class RecoverRun {
 public:
  RecoverRun(const TRecoverOptions& options, TRecoverReporter& reporter) : O(options), R(reporter) {}

  TRecoverResult Run() {
    if (!PrepareOutDir()) return result_;
    const TScanResult scanned = ScanSource(O.Scan, R);
    if (scanned.Status != TScanStatus::Found && scanned.Status != TScanStatus::NotFound) {
      result_.Status = TRecoverStatus::ScanFailed;
      return result_;
    }
    bool found = false;
    if (scanned.Status == TScanStatus::Found) {
      if (!OpenNewStore(O.Scan.Store, O.Scan.FileId)) return result_;
      found = RecoverHeads();
    }
    // Secondary files whose page 0 the scan met, when no file was named:
    // each is scanned for into a store of its own, in a folder of the
    // store's folder named after its id.
    if (O.Scan.FileId == 0)
      for (const std::int32_t id : scanned.OtherFiles) {
        TScanJobOptions secondary = O.Scan;
        secondary.FileId = id;
        const std::string folder = ExtractFilePath(O.Scan.Store) + "file" + std::to_string(id);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        secondary.Store = folder + "/" + ExtractFileName(O.Scan.Store);
        const TScanResult next = ScanSource(secondary, R);
        if (next.Status != TScanStatus::Found) {
          if (next.Status != TScanStatus::NotFound) result_.Failed = true;
          continue;
        }
        if (!OpenNewStore(secondary.Store, id)) {
          result_.Failed = true;
          continue;
        }
        found = RecoverHeads() || found;
      }
    if (result_.Status == TRecoverStatus::SeveralFiles || result_.Status == TRecoverStatus::StoreFailed)
      return result_;
    result_.Status = found ? TRecoverStatus::Done : TRecoverStatus::NotFound;
    return result_;
  }

 private:
  // The output folder is judged before anything is created: never the
  // source, a device, or a folder on the source or its disk.
  bool PrepareOutDir() {
    const TOutputGuard guard{DescribeSource(O.Scan.Source), {O.Scan.Source}, true};
    if (!CheckOutput(O.OutDir, guard, R)) {
      result_.Status = TRecoverStatus::OutputRefused;
      return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(O.OutDir, ec);
    if (ec || !DirectoryExists(O.OutDir)) {
      result_.Status = TRecoverStatus::NoOutputDir;
      return false;
    }
    return true;
  }

  // The store just scanned into, with the fragment table of file `fileId`.
  bool OpenNewStore(const std::string& path, std::int32_t fileId) {
    store_ = std::make_unique<TStore>();
    const TStoreFileResult opened = OpenStoreFile(*store_, path, fileId, R);
    if (opened.Status == TStoreFileStatus::SeveralFiles) {
      result_.Status = TRecoverStatus::SeveralFiles;
      result_.FileIds = opened.FileIds;
      return false;
    }
    if (opened.Status != TStoreFileStatus::Opened) {
      result_.Status = TRecoverStatus::StoreFailed;
      return false;
    }
    return true;
  }

  // A file assembled and named, not yet written.
  struct TAssembled {
    std::string Head;
    std::unique_ptr<TDataFile> File = std::make_unique<TDataFile>();
    std::unique_ptr<AssemblyState> Assembly = std::make_unique<AssemblyState>();
    TFragmentList List;
    TCoverage Coverage;
    std::string Wanted;            // the name it is written under
    std::optional<TLsn> BootLsn;   // its boot page's LSN as assembled
    std::string Copy;              // as TRecoveredFile::Copy
    bool Chosen = false;
  };

  // Every file whose start the open store holds; false when it holds none.
  // All are assembled first, so that copies of one file are known before
  // any is named.
  bool RecoverHeads() {
    if (store_->HeadPageFiles.empty()) return false;
    const std::vector<std::string> heads = HeadsInSectorOrder();
    std::vector<TAssembled> files;
    for (std::size_t k = 0; k < heads.size(); ++k) {
      R.FileBegins(k, heads.size(), heads[k]);
      files.push_back(Assemble(heads[k]));
    }
    NameCopies(files);
    for (TAssembled& f : files) Write(f);
    return true;
  }

  // The head page files in the order of the sectors where their files
  // began: their names are "hmdf" and the sector.
  std::vector<std::string> HeadsInSectorOrder() const {
    std::vector<std::string> heads = store_->HeadPageFiles;
    std::sort(heads.begin(), heads.end(), [](const std::string& a, const std::string& b) {
      const std::string na = ExtractFileName(a), nb = ExtractFileName(b);
      return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    return heads;
  }

  TAssembled Assemble(const std::string& head) {
    TAssembled a;
    a.Head = head;
    std::string recorded;
    if (!ChooseHead(*store_, head, *a.File, *a.Assembly, R, &recorded)) {
      a.Wanted = ExtractFileName(head);
      return a;
    }
    a.Chosen = true;
    if (!SearchUntilNothingFound(*store_, *a.File, *a.Assembly, 0, a.List, R)) result_.Failed = true;
    a.Coverage = MeasureCoverage(*a.File, *a.Assembly, a.List);
    if (recorded.empty()) recorded = NameFromAssembly(*store_, *a.File, a.List);
    if (recorded.empty() && store_->FileId > 1) recorded = SecondaryFileName(*a.File);
    a.Wanted = DataFileNameFor(head, recorded, store_->FileId);
    a.BootLsn = BootLsnFromAssembly(*store_, *a.File, a.List);
    return a;
  }

  // Files of one name are copies of one file: the one whose boot page was
  // written last (a checkpoint rewrites it) keeps the name; the others are
  // named older copies. Copies of equal or unknown age keep the scan's
  // order.
  static void NameCopies(std::vector<TAssembled>& files) {
    const auto later = [](const std::optional<TLsn>& a, const std::optional<TLsn>& b) {
      if (!a) return false;
      if (!b) return true;
      return std::tie(a->FileSeq, a->BlockOffset, a->Slot) > std::tie(b->FileSeq, b->BlockOffset, b->Slot);
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i].Chosen || !files[i].Copy.empty()) continue;
      std::vector<std::size_t> copies;
      for (std::size_t j = i; j < files.size(); ++j)
        if (files[j].Chosen && files[j].Copy.empty() && SameName(files[j].Wanted, files[i].Wanted)) copies.push_back(j);
      if (copies.size() < 2) continue;
      std::size_t newest = copies.front();
      for (const std::size_t j : copies)
        if (later(files[j].BootLsn, files[newest].BootLsn)) newest = j;
      for (const std::size_t j : copies) {
        if (j == newest) {
          files[j].Copy = "newest";
          continue;
        }
        files[j].Copy = "older";
        const std::string& name = files[j].Wanted;
        const std::size_t dot = name.rfind('.');
        files[j].Wanted = dot == std::string::npos ? name + "-older" : name.substr(0, dot) + "-older" + name.substr(dot);
      }
    }
  }

  void Write(TAssembled& a) {
    if (!a.Chosen) {
      result_.Failed = true;
      result_.Files.push_back(FileNamed(a.Wanted));
      return;
    }
    TDataFile& file = *a.File;
    const std::string& wanted = a.Wanted;
    if (file.DeclaredFilePages <= 0) {
      R.NoDeclaredSize(a.Head);
      result_.Failed = true;
      result_.Files.push_back(FileNamed(wanted, 0, a.Coverage.Placed));
      return;
    }
    const std::optional<std::string> out = ReserveNewFile(O.OutDir, wanted);
    if (!out) {
      R.CannotCreate(wanted, O.OutDir);
      result_.Failed = true;
      result_.Files.push_back(FileNamed(wanted, file.DeclaredFilePages, a.Coverage.Placed, a.Coverage.Missing));
      return;
    }
    // The file was just created empty for this output, so replacing it
    // replaces nothing; every other refusal of the guard still holds.
    const TWriteOptions write{{*out, true}, StoreFiles(*store_, file)};
    if (CombineMdf(*store_, file, a.List, write, R) != TWriteStatus::Written) result_.Failed = true;
    TRecoveredFile recovered = FileNamed(ExtractFileName(*out), file.DeclaredFilePages, a.Coverage.Placed);
    recovered.Copy = a.Copy;
    const TVerifyResult verified = VerifyDataFile(*out);
    if (verified.Opened) {
      recovered.PagesMissing = verified.Missing;
      recovered.PagesSuspect = verified.Suspect;
      recovered.PagesVerified = verified.Verified;
      recovered.PagesConsistent = verified.Consistent;
    }
    recovered.Secondary = verified.FileId > 1 || store_->FileId > 1;
    const TTableReads tables = recovered.Secondary ? TTableReads{} : ReadTables(*out, R);
    recovered.Version = tables.Version;
    if (tables.Read) {
      recovered.TablesWhole = tables.Whole;
      recovered.TablesWithLosses = tables.WithLosses;
      recovered.TablesUnreadable = tables.Unreadable;
    }
    if (!recovered.Complete()) result_.Incomplete = true;
    result_.Files.push_back(recovered);
  }

  const TRecoverOptions& O;
  TRecoverReporter& R;
  std::unique_ptr<TStore> store_;  // the store scanned into last
  TRecoverResult result_;
};

}  // namespace

TRecoverResult Recover(const TRecoverOptions& options, TRecoverReporter& reporter) {
  return RecoverRun(options, reporter).Run();
}

}  // namespace kestrav
