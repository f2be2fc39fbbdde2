#include "jobs/StoreJobs.h"

#include "assemble/Combine.h"
#include "assemble/SecondSearch.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "scan/OpenStore.h"

namespace kestrav {

TStoreFileResult OpenStoreFile(TStore& store, const std::string& path, std::int32_t fileId, TReporter& reporter) {
  TStoreFileResult result;
  if (!OpenStore(store, path, reporter).Ok) return result;
  if (fileId == 0) {
    const std::vector<std::int32_t> ids = StoreFileIds(store.StoreFolder);
    if (ids.size() > 1) {
      result.Status = TStoreFileStatus::SeveralFiles;
      result.FileIds = ids;
      return result;
    }
    fileId = ids.empty() ? 1 : ids.front();
  }
  store.FileId = static_cast<std::int16_t>(fileId);
  if (LoadFragmentGrid(store, store.FragmentIndexPath(), reporter)) result.Status = TStoreFileStatus::Opened;
  return result;
}

bool ChooseHead(const TStore& store, const std::string& head, TDataFile& file, AssemblyState& assembly,
                TJobReporter& reporter, std::string* name) {
  const std::string path = ExtractFilePath(head).empty() ? store.StoreFolder + head : head;
  if (!FileExists(path)) {
    reporter.HeadNotFound(head);
    return false;
  }
  const TChooseResult chosen = ChooseDatabaseFile(file, path, reporter);
  if (!chosen.Usable()) return false;
  if (name) *name = chosen.Name;
  if (chosen.Status == TChooseStatus::InvalidFile) reporter.HeadNamesNoFile(file.HeadPageCount);
  BeginAssembly(store, file, assembly, reporter);
  return true;
}

bool SearchUntilNothingFound(const TStore& store, const TDataFile& file, AssemblyState& assembly, std::int32_t rounds,
                             TFragmentList& list, TReporter& reporter) {
  list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
  for (int run = 0; rounds == 0 || run < rounds; ++run) {
    const TSearchResult found = SecondSearch(store, file, assembly, list, reporter);
    if (found.Status == TSearchStatus::Done && found.Found > 0)
      list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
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

std::optional<TReadCatalogResult> OpenStoreForBrowsing(const TStore& store, TDataFile& file, AssemblyState& assembly,
                                                      const TFragmentList* list, TDatabase& database,
                                                      TSqlVersion checkedVersion, TBrowseReporter& reporter) {
  const std::optional<TChosenFragments> fragments = BrowsingFragments(store, file, assembly, list, reporter);
  if (!fragments) return std::nullopt;
  const std::string head = file.DataFileStream.Path();
  if (!OpenForBrowsing(file, head, kPageRecordSize, reporter)) return std::nullopt;
  if (!store.FragmentFileStream.IsOpen()) {
    reporter.Message(msg::kNoFragmentFile);
    return std::nullopt;
  }
  return ReadCatalog(file, database, checkedVersion, reporter, &*fragments);
}

}  // namespace kestrav
