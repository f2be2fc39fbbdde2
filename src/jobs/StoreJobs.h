// The workflows on a fragment store that both front ends run: opening a
// store with the fragment table of one file, choosing a head page file,
// searching until nothing new is found, and opening a head page file for
// browsing with the fragments the assembly chooses for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assemble/AssemblyState.h"
#include "assemble/FragmentList.h"
#include "browse/Database.h"
#include "browse/Export.h"
#include "scan/DataFile.h"
#include "scan/Scan.h"
#include "scan/OpenStore.h"

namespace kestrav {

// What the workflows tell beyond the engines' lines and messages: each
// front end says it in its own words.
class TJobReporter : public TExportReporter, public TScanReporter {
 public:
  // No head page file `head` in the store.
  virtual void HeadNotFound(const std::string& head) { (void)head; }
  // Page 32 of the chosen head page file names no data file (a short head
  // run, a secondary file or a damaged page); the work goes on with its
  // `pages` pages.
  virtual void HeadNamesNoFile(std::int32_t pages) { (void)pages; }
};

enum class TStoreFileStatus {
  Opened,
  Failed,        // the store or its fragment table could not be read (reported)
  SeveralFiles,  // no file id given, and the store holds fragments of several files
};

struct TStoreFileResult {
  TStoreFileStatus Status = TStoreFileStatus::Failed;
  std::vector<std::int32_t> FileIds;  // SeveralFiles: the files the store holds
};

// The store whose fragment file is `path`, with the fragment table of file
// `fileId` ("ctlinfo"<N>); with 0, of the store's only file (1 when the
// store holds none).
TStoreFileResult OpenStoreFile(TStore& store, const std::string& path, std::int32_t fileId, TReporter& reporter);

// Chooses the head page file `head` (a name of the store or a path) as the
// current database file and starts its assembly. A head page file whose
// page 32 names no data file is a warning (HeadNamesNoFile): the work goes
// on with it. False when it is missing (HeadNotFound) or cannot be used.
bool ChooseHead(const TStore& store, const std::string& head, TDataFile& file, AssemblyState& assembly,
                TJobReporter& reporter, std::string* name = nullptr);

// The physical file name page 32 records, read where the list (sorted by
// first page) places page 32: a head run shorter than 33 pages leaves it
// to a fragment. Empty when no item holds it whole or it names no file.
std::string NameFromAssembly(const TStore& store, const TDataFile& file, const TFragmentList& list);

// Page `pageNo` as the list (sorted by first page) assembles it, into
// `page` (8192 bytes or more): read from the item that holds it, mended
// when it is the item's last page, torn bits restored. False when no item
// holds it whole.
bool ReadAssembledPage(const TStore& store, const TDataFile& file, const TFragmentList& list, std::int32_t pageNo,
                       std::span<std::uint8_t> page);

// The LSN of the boot page (page 9) as the list assembles it: the later
// of two copies of one database holds the later one. nullopt when page 9
// is not found whole or is no boot page of the store's file.
std::optional<TLsn> BootLsnFromAssembly(const TStore& store, const TDataFile& file, const TFragmentList& list);

// A secondary file's name: its logical name, as page 0 of the head page
// file records it, with ".ndf"; empty when page 0 holds none (SQL Server
// 2000) or cannot be read.
std::string SecondaryFileName(const TDataFile& file);

// Second searches until one finds nothing (or `rounds` of them, 0: no
// limit), the list sorted by first page after each. False when a run
// stopped.
bool SearchUntilNothingFound(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t rounds,
                             TFragmentList& list, TReporter& reporter);

// The fragments of the store that browsing the chosen head page file
// reads: those the assembly chooses for it and no others (a store may hold
// the pages of other databases): those of `list` when it is given (the
// window's fragment list), else those that searches until nothing new is
// found take; pages cut where a piece of the file ended are read as
// combine mends them. nullopt when a search stopped (reported).
std::optional<TChosenFragments> BrowsingFragments(const TStore& store, const TDataFile& file,
                                                  AssemblyState& assembly, const TFragmentList* list,
                                                  TReporter& reporter);

// True when the current database file holds the boot page (page 9) as its
// record 9: the head page file of a file whose first piece on the disk was
// at least ten pages long.
bool HeadHoldsBootPage(const TDataFile& file);

// Opens the chosen head page file of the store for browsing with its
// BrowsingFragments, indexed with the head run before the catalog is
// read: in a fragmented file the system tables' pages lie in them too.
// A head page file that ends before the boot page (the file's first piece
// was shorter than ten pages) is read as recover writes the file: combined
// with the fragments of `list` (else of searches until nothing new is
// found) into a temporary copy, which becomes the current database file.
// nullopt when the search stopped or the file could not be opened
// (reported).
std::optional<TReadCatalogResult> OpenStoreForBrowsing(const TStore& store, TDataFile& file, AssemblyState& assembly,
                                                      const TFragmentList* list, TDatabase& database,
                                                      TSqlVersion checkedVersion, TBrowseReporter& reporter);

}  // namespace kestrav
