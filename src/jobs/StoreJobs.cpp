/*
 * Takes a scanned store from its fragment file to a database file whose catalog can be read. A
 * store is opened for one file id, a head page file is chosen for it, and searches then extend the
 * fragment list until nothing new turns up. From that list single pages can be read before any
 * file is written, to learn a name or a boot page LSN. Browsing goes through the head page file
 * plus its fragments, or through a combined temporary copy. The order matters, since each step
 * works on the store, file and assembly state the earlier ones left.
 */
#include "jobs/StoreJobs.h"

#include <algorithm>
#include <filesystem>

#include "assemble/Combine.h"
#include "assemble/CutPages.h"
#include "format/Page.h"
#include "format/PageEvidence.h"
#include "format/Version.h"
#include "jobs/Naming.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"
#include "assemble/SecondSearch.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "scan/OpenStore.h"

namespace kestrav {

TStoreFileResult OpenStoreFile(TStore& store, const std::string& path, std::int32_t fileId, TReporter& reporter) {
  TStoreFileResult result;
  if (!OpenStore(store, path, reporter).Ok) return result;
  // Id 0 lets the store decide: ids {1, 3} stop with SeveralFiles, {3} alone selects 3, and an
  // empty list selects the primary file, 1.
  if (fileId == 0) {
    const std::vector<std::int32_t> ids = StoreFileIds(store.StoreFolder);
    if (ids.size() > 1) {
      result.Status = TStoreFileStatus::SeveralFiles;
      result.FileIds = ids;
      return result;
    }
    fileId = ids.empty() ? 1 : ids.front();
  }
  // Set before the index path is asked for, so that the table loaded is the one of this file.
  store.FileId = static_cast<std::int16_t>(fileId);
  if (LoadFragmentGrid(store, store.FragmentIndexPath(), reporter)) result.Status = TStoreFileStatus::Opened;
  return result;
}

// Finds the list item covering pageNo and reads the page from that item's source. The list must be
// sorted by first page, because the mending looks at the neighbouring item. `page` must hold at
// least kPageSize bytes, and may be partly overwritten when the result is false.
bool ReadAssembledPage(const TStore& store, const TDataFile& file, const TFragmentList& list, std::int32_t pageNo,
                       std::span<std::uint8_t> page) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TListEntry& item = list[i];
    if (pageNo < item.FirstPage || pageNo >= item.EndPage) continue;
    std::int64_t at = 0;
    const TFileStream* source = &store.FragmentFileStream;
    if (item.Row == 0) {
      source = &file.DataFileStream;
      // Row 0 is the head page file, indexed by page number in its own record size. The product is
      // 64 bits wide: page 300000 at 8192 bytes lies at 2457600000, beyond a 32-bit integer.
      at = std::int64_t{pageNo} * file.PageRecordSize;
    } else if (item.Row >= 1 && item.Row <= store.FragmentCount()) {
      const TFragmentRow& row = store.Row(static_cast<std::int32_t>(item.Row));
      // FilePos less Length is the piece's first record. With FilePos 50, Length 8 and FirstPage
      // 100, page 103 is record 50 - 8 + 3 = 45.
      at = (std::int64_t{row.FilePos} - row.Length + (pageNo - item.FirstPage)) * kPageRecordSize;
    } else {
      return false;
    }
    if (source->ReadAt(at, page.first(kPageSize)) != kPageSize) return false;
    // The last page of its piece may be cut: mended as the assembly mends
    // it, by the item that follows it.
    if (item.EndPage == pageNo + 1) {
      // The following item counts only when it starts at the very next page; after a gap, or at
      // the end of the list, 0 is passed instead.
      const std::int32_t next = i + 1 < list.size() && list[i + 1].FirstPage == pageNo + 1
                                    ? static_cast<std::int32_t>(list[i + 1].Row)
                                    : 0;
      TCutPageMender mender(store, static_cast<std::uint16_t>(store.FileId));
      const TCutOutcome outcome = mender.Mend(page, pageNo, next, LastPageSector(store, file, item)).Outcome;
      // A page whose cut could not be mended is refused, so that no name or LSN is taken from
      // bytes of two different pages.
      if (outcome != TCutOutcome::NotRun && outcome != TCutOutcome::Whole && outcome != TCutOutcome::Mended)
        return false;
    }
    // Done after the mending, on the page's final bytes.
    FixTornBits(page);
    return true;
  }
  return false;
}

std::string NameFromAssembly(const TStore& store, const TDataFile& file, const TFragmentList& list) {
  constexpr std::int64_t kNamePage = kPage32Offset / kPageRecordSize;
  std::vector<std::uint8_t> page(kPageSize, 0);
  if (!ReadAssembledPage(store, file, list, static_cast<std::int32_t>(kNamePage), page)) return "";
  std::string name;
  // FindMdfFileName returns 0 for success; any other result gives no name.
  return FindMdfFileName(page, name) == 0 ? name : "";
}

std::optional<TLsn> BootLsnFromAssembly(const TStore& store, const TDataFile& file, const TFragmentList& list) {
  std::vector<std::uint8_t> page(kPageSize, 0);
  if (!ReadAssembledPage(store, file, list, kBootPage, page)) return std::nullopt;
  return BootPageLsn(page, static_cast<std::uint16_t>(store.FileId));
}

std::string SecondaryFileName(const TDataFile& file) {
  std::vector<std::uint8_t> page(kPageSize, 0);
  // Page 0 comes straight from the start of the head page file, so no fragment list is needed.
  if (file.DataFileStream.ReadAt(0, page) != kPageSize) return "";
  FixTornBits(page);
  const std::string name = ReadLogicalFileName(page);
  return name.empty() ? "" : name + ".ndf";
}

bool ChooseHead(const TStore& store, const std::string& head, TDataFile& file, AssemblyState& assembly,
                TJobReporter& reporter, std::string* name) {
  // A bare name is joined to StoreFolder without a separator, so StoreFolder has to end in one; a
  // head with a folder part is used as given.
  const std::string path = ExtractFilePath(head).empty() ? store.StoreFolder + head : head;
  if (!FileExists(path)) {
    reporter.HeadNotFound(head);
    return false;
  }
  const TChooseResult chosen = ChooseDatabaseFile(file, path, reporter);
  if (!chosen.Usable()) return false;
  if (name) *name = chosen.Name;
  SizeFromMendedHead(store, file);
  // InvalidFile can still be usable: it is reported and the work goes on.
  if (chosen.Status == TChooseStatus::InvalidFile) reporter.HeadNamesNoFile(file.HeadPageCount);
  // The declared size is settled before the assembly begins with this file.
  BoundDeclaredSize(store, file, reporter);
  BeginAssembly(store, file, assembly, reporter);
  return true;
}

// With rounds 0 the searches run until one finds nothing: finds of 3, then 0, mean two searches
// and one rebuilt list. A positive count is a limit, and reaching it also returns true.
bool SearchUntilNothingFound(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t rounds,
                             TFragmentList& list, TReporter& reporter) {
  list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
  for (int run = 0; rounds == 0 || run < rounds; ++run) {
    const TSearchResult found = SecondSearch(store, file, assembly, list, reporter);
    // The searches mark their finds in FragmentChosen, so the list must be rebuilt from it to
    // include them.
    if (found.Status == TSearchStatus::Done && found.Found > 0)
      list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
    // Sorted before the status is looked at, so that a failed search leaves an ordered list too.
    SortByFirstPage(list);
    if (found.Status != TSearchStatus::Done) return false;
    if (found.Found == 0) break;
  }
  return true;
}

std::optional<TChosenFragments> BrowsingFragments(const TStore& store, const TDataFile& file,
                                                  AssemblyState& assembly, const TFragmentList* list,
                                                  TReporter& reporter) {
  TFragmentList searched;
  if (!list) {
    if (!SearchUntilNothingFound(store, file, assembly, 0, searched, reporter)) return std::nullopt;
    list = &searched;
  }
  return ChosenFragments(store, file, *list, reporter);
}

bool HeadHoldsBootPage(const TDataFile& file) {
  if (file.DataFileRecords() < kMinPageRecords) return false;
  // Never smaller than a page, whatever the record size, so the header reads below stay inside the
  // buffer.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max<std::int16_t>(file.PageRecordSize, kPageSize)));
  if (!file.ReadDataFileRecord(kBootPage, record)) return false;
  const ByteReader header(record);
  // The type alone is not enough: the page must also carry its own number at offset 32.
  return header.U8(1) == PageType::Boot && header.I32(32) == kBootPage;
}

namespace {

// Combines the chosen head page file with `list` into a new file of the
// system's temporary folder, as recover writes it, and opens that file as
// the current database file (plain 8192-byte pages). The file is removed
// once open where the platform allows it. False when nothing could be
// written or opened (reported).
bool OpenCombinedCopy(const TStore& store, TDataFile& file, const TFragmentList& list, TReporter& reporter) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  const std::string head = file.DataFileStream.Path();
  const std::optional<std::string> copy = ReserveNewFile(folder.string(), "kestrav-" + ExtractFileName(head) + ".mdf");
  if (!copy) return false;
  // The caller's list is const, so the sorting is done on a copy.
  TFragmentList sorted = list;
  SortByFirstPage(sorted);
  const TWriteOptions write{{*copy, true}, StoreFiles(store, file)};
  const bool written = CombineMdf(store, file, sorted, write, reporter) == TWriteStatus::Written;
  const bool opened = written && OpenForBrowsing(file, *copy, kPageSize, reporter);
  // Runs after a failed write or open as well, so no partial copy is left behind; an error of the
  // removal itself does not change the result.
  std::filesystem::remove(*copy, ec);
  return opened;
}

}  // namespace

std::optional<TReadCatalogResult> OpenStoreForBrowsing(const TStore& store, TDataFile& file, AssemblyState& assembly,
                                                      const TFragmentList* list, TDatabase& database,
                                                      TSqlVersion checkedVersion, TBrowseReporter& reporter) {
  // A file whose first piece on the disk was shorter than its boot page
  // (page 9) has its head page file end before it: the file is read as
  // recover writes it, combined from the head page file and the fragments
  // the searches choose.
  if (!HeadHoldsBootPage(file) && file.DeclaredFilePages > 0) {
    TFragmentList searched;
    if (!list) {
      if (!SearchUntilNothingFound(store, file, assembly, 0, searched, reporter)) return std::nullopt;
      list = &searched;
    }
    // The copy already contains the fragments, so the catalog is read without them. If no copy can
    // be made, the code below continues with the list already searched.
    if (OpenCombinedCopy(store, file, *list, reporter)) return ReadCatalog(file, database, checkedVersion, reporter);
  }
  const std::optional<TChosenFragments> fragments = BrowsingFragments(store, file, assembly, list, reporter);
  if (!fragments) return std::nullopt;
  // The path is kept as a string of its own, because the next call reopens the very file it was
  // taken from.
  const std::string head = file.DataFileStream.Path();
  if (!OpenForBrowsing(file, head, kPageRecordSize, reporter)) return std::nullopt;
  if (!store.FragmentFileStream.IsOpen()) {
    reporter.Message(msg::kNoFragmentFile);
    return std::nullopt;
  }
  return ReadCatalog(file, database, checkedVersion, reporter, &*fragments);
}

}  // namespace kestrav
