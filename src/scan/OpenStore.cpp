/*
 * Reads a fragment store from its folder and turns one of its head page files into the current
 * database file. OpenStore fills the folder, cluster size and head page list of a TStore, while
 * LoadFragmentGrid reads the fragment table separately and has BuildFragmentIndex sort it.
 * ChooseDatabaseFile opens a head page file into a TDataFile and takes its declared size and name
 * from two of its pages. BoundDeclaredSize needs the results of both sides, so it belongs after
 * the store is loaded and the file chosen.
 */
#include "scan/OpenStore.h"

#include "scan/ScanState.h"

#include <algorithm>
#include <vector>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/Formats.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "scan/ScanState.h"

namespace kestrav {

namespace {

// Fragment records read per positioned read while the table is loaded.
constexpr std::int64_t kRecordsPerRead = 256;

void SortAsSelectionSort(std::vector<TFragmentIndexEntry>& index) {
  // The order of a selection sort by FirstPage: for each position i the
  // earliest entry of i onwards with the smallest FirstPage is swapped into
  // place. That sort is not stable, and the order it leaves equal first
  // pages in is the order in which later commands take candidates; but it
  // takes quadratic time. The same steps are taken here with a tournament
  // tree over the positions: each node holds the position, among those it
  // covers and not yet placed, of the smallest FirstPage (the earliest of
  // equals), so a step costs two updates of log n nodes.
  const std::size_t n = index.size();
  if (n < 2) return;
  // A power of two lets node k have children 2k and 2k+1, with the root at 1. Five entries give 8
  // leaves: nodes 8 to 12 hold positions and 13 to 15 stay kNone.
  std::size_t leaves = 1;
  while (leaves < n) leaves <<= 1;
  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> tree(2 * leaves, kNone);
  // kNone loses to any position, and equal first pages go to the lower position, as a selection
  // sort's forward search would choose.
  const auto better = [&](std::int32_t a, std::int32_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    const std::int32_t pa = index[static_cast<std::size_t>(a)].FirstPage;
    const std::int32_t pb = index[static_cast<std::size_t>(b)].FirstPage;
    return pb < pa || (pb == pa && b < a) ? b : a;
  };
  const auto update = [&](std::size_t position, std::int32_t value) {
    std::size_t node = leaves + position;
    tree[node] = value;
    for (node /= 2; node >= 1; node /= 2) tree[node] = better(tree[2 * node], tree[2 * node + 1]);
  };
  for (std::size_t p = 0; p < n; ++p) tree[leaves + p] = static_cast<std::int32_t>(p);
  for (std::size_t node = leaves - 1; node >= 1; --node) tree[node] = better(tree[2 * node], tree[2 * node + 1]);
  // The last entry needs no step: once n - 1 are placed, it is the one left over.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto min = static_cast<std::size_t>(tree[1]);
    if (min != i) {
      // First pages 5, 5, 3 of entries A, B, C show why a stable sort will not do: C swaps with A,
      // giving C, B, A, and B then stays ahead of A although A came first.
      std::swap(index[i], index[min]);
      // The leaf keeps its position number, but the first page behind that position has changed,
      // so the nodes above it must be compared again.
      update(min, static_cast<std::int32_t>(min));  // holds what stood at i
    }
    update(i, kNone);  // placed
  }
}

}  // namespace

const TFragmentRow& TStore::Row(std::int32_t row) const {
  if (row < 1 || row > FragmentCount()) throw EConvertError(msg::NotAnInteger(""));
  // Rows count from 1, so row 1 is element 0.
  return FragmentTable[static_cast<std::size_t>(row - 1)];
}

std::string TStore::FragmentIndexPath() const { return StoreFolder + FragmentIndexFileName(FileId); }

TOpenStoreResult OpenStore(TStore& store, const std::string& fragmentFilePath, TReporter& reporter) {
  TOpenStoreResult result;
  // Closed before the new open, so a failure leaves no fragment file open. The fragment table is
  // not touched anywhere in this function; LoadFragmentGrid replaces it.
  store.FragmentFileStream.Close();
  if (!store.FragmentFileStream.OpenRead(fragmentFilePath)) {
    reporter.Message(msg::kFragmentFileOpenFailed);
    return result;
  }
  result.FragmentFileOpened = true;
  // Set before the reads below, which all build their paths from this folder.
  store.StoreFolder = ExtractFilePath(fragmentFilePath);
  store.Source = ReadSourceRecord(store.StoreFolder);
  store.ScanState = ReadScanState(store.StoreFolder);
  // An interrupted scan brings a warning and opening goes on; a store without a scan state passes
  // silently.
  if (store.ScanState && !store.ScanState->Complete)
    reporter.Warning(msg::kStoreIncomplete + std::string(" ") + std::to_string(store.ScanState->Sector) + "/" +
                     std::to_string(store.ScanState->Total));
  {
    TFileStream sysinfo;
    if (!sysinfo.OpenRead(store.StoreFolder + kSysinfoFileName)) {
      reporter.Message(msg::kSysinfoOpenFailed);
      return result;
    }
    std::array<std::uint8_t, 2> bytes{};
    if (sysinfo.ReadAt(0, bytes) == 2) store.SectorsPerCluster = ByteReader(bytes).I16(0);
  }
  std::vector<std::string> names;
  const std::int32_t found = FindHeadPageFiles(store.StoreFolder + kHeadPageFilePrefix + "*", names);
  store.HeadPageFiles.assign(static_cast<std::size_t>(found), std::string());
  for (std::int32_t i = 0; i < found; ++i)
    store.HeadPageFiles[static_cast<std::size_t>(i)] = store.StoreFolder + Trim(names[static_cast<std::size_t>(i)]);
  // Finding no head page file still counts as success, with an empty list.
  result.Ok = true;
  return result;
}

std::vector<std::int32_t> StoreFileIds(const std::string& storeFolder) {
  std::vector<std::int32_t> ids;
  for (const std::string& name : FindFiles(storeFolder, std::string(kFragmentIndexFilePrefix) + "*", 100000)) {
    const std::string digits = name.substr(std::string(kFragmentIndexFilePrefix).size());
    // At most five digits reach std::stoi, so it cannot overflow, and the leading zero test drops
    // a name such as "ctlinfo07".
    if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::int32_t id = std::stoi(digits);
    // "ctlinfo40000" passes the digit test and is dropped here, since TStore::FileId has 16 bits.
    // Rebuilding the name also drops an entry whose prefix is spelled differently, for instance in
    // letter case.
    if (id <= 32767 && FragmentIndexFileName(id) == name) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::int32_t FindHeadPageFiles(const std::string& pattern, std::vector<std::string>& names) {
  const std::string folder = ExtractFilePath(pattern);
  // Replaces whatever names held before; the rest of the pattern after the folder is the wildcard.
  names = FindFiles(folder, pattern.substr(folder.size()), kMaxHeadPageFiles);
  return static_cast<std::int32_t>(names.size());
}

bool LoadFragmentGrid(TStore& store, const std::string& path, TReporter& reporter) {
  // Until the file is read, the store shows no fragment.
  store.FragmentTable.clear();
  bool read = false;
  TFileStream file;
  if (!file.OpenRead(path)) {
    reporter.Message(msg::kFileOpenFailed);
  } else {
    // Whole records only: a trailing partial record is not a fragment.
    const std::int64_t size = file.Size();
    const std::int64_t n = size > 0 ? size / kFragmentRecordSize : 0;
    // Checked before anything is reserved or read, so an oversized file leaves the table empty.
    if (n > kMaxFragments) {
      reporter.Message(msg::kTooManyFragments);
    } else {
      read = true;
      store.FragmentTable.reserve(static_cast<std::size_t>(n));
      std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(kRecordsPerRead, n) * kFragmentRecordSize));
      // With 600 records the reads take 256, 256 and 88.
      for (std::int64_t k = 0; k < n; k += kRecordsPerRead) {
        const std::int64_t want = std::min(kRecordsPerRead, n - k);
        auto bytes = std::span<std::uint8_t>(block).first(static_cast<std::size_t>(want * kFragmentRecordSize));
        const std::int64_t got = file.ReadAt(k * kFragmentRecordSize, bytes);
        // A short read may end inside a record; the division drops that partial one so that no
        // stale buffer bytes become a row.
        const std::int64_t whole = got > 0 ? got / kFragmentRecordSize : 0;
        const ByteReader reader(bytes);
        for (std::int64_t j = 0; j < whole; ++j) {
          const std::int64_t base = j * kFragmentRecordSize;
          // The table keeps just the first 16 bytes of a record; ReadFragmentLeadIn fetches the
          // lead-in when it is needed.
          store.FragmentTable.push_back(
              {reader.I32(base + 0), reader.I32(base + 4), reader.I32(base + 8), reader.I32(base + 12)});
        }
        // The rows read so far stay, and the load still reports success.
        if (whole < want) break;  // the file shrank while it was read
      }
    }
  }
  // Runs after a failure too, so that the index is emptied along with the table.
  BuildFragmentIndex(store, reporter);
  return read;
}

void BuildFragmentIndex(TStore& store, TReporter& reporter) {
  const std::int32_t count = store.FragmentCount();
  auto& index = store.FragmentIndex;
  if (count > kMaxFragments) {
    reporter.Message(msg::kTooManyFragments);
    index.clear();
    return;
  }
  index.assign(static_cast<std::size_t>(count), TFragmentIndexEntry{});
  for (std::int32_t r = 0; r < count; ++r) {
    const TFragmentRow& row = store.FragmentTable[static_cast<std::size_t>(r)];
    auto& e = index[static_cast<std::size_t>(r)];
    // Counts from 0, whereas TStore::Row counts from 1: FragmentNo 0 is Row(1).
    e.FragmentNo = r;
    e.FirstPage = row.PageId;
    // 32-bit sum as the index stores it (wraps on damaged values).
    e.EndPage = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.PageId) +
                                          static_cast<std::uint32_t>(row.Length));
  }
  SortAsSelectionSort(index);
}

std::int32_t ReadFragmentLeadIn(const std::string& path, std::int32_t index, std::span<std::uint8_t> destination,
                                TReporter& reporter) {
  TFileStream file;
  if (!file.OpenRead(path)) {
    reporter.Message(msg::kFileOpenFailed);
    return 1;
  }
  std::vector<std::uint8_t> record(kFragmentRecordSize, 0);
  const std::int64_t offset = std::int64_t{index} * kFragmentRecordSize;
  // A negative index or a short read leaves destination as the caller filled it and still returns
  // 0, so the caller must zero it beforehand.
  if (index >= 0 && file.ReadAt(offset, record) == kFragmentRecordSize) {
    // A smaller destination gets the start of the lead-in, which occupies the end of the record.
    const std::size_t n = std::min(destination.size(), std::size_t{kLeadInSize});
    std::copy_n(record.begin() + (kFragmentRecordSize - kLeadInSize), n, destination.begin());
  }
  return 0;
}

std::vector<std::string> StoreFiles(const TStore& store, const TDataFile& file) {
  std::vector<std::string> files;
  if (file.DataFileStream.IsOpen()) files.push_back(file.DataFileStream.Path());
  if (store.FragmentFileStream.IsOpen()) files.push_back(store.FragmentFileStream.Path());
  for (const auto& stream : file.PageSourceStreams)
    if (stream && stream->IsOpen()) files.push_back(stream->Path());
  if (!store.StoreFolder.empty()) {
    // These are listed by name whether or not they exist, unlike the streams above, which must be
    // open. A path can appear twice, for example a head page file that is also the open data file.
    files.push_back(store.FragmentIndexPath());
    files.push_back(store.StoreFolder + kSysinfoFileName);
    files.push_back(store.StoreFolder + kBitmapFileName);
    files.push_back(store.StoreFolder + kSourceRecordFileName);
    files.push_back(store.StoreFolder + TailFileName(store.FileId));
  }
  files.insert(files.end(), store.HeadPageFiles.begin(), store.HeadPageFiles.end());
  return files;
}

std::int32_t OpenDataFile(TDataFile& file, const std::string& path, TReporter& reporter) {
  if (file.OpenDataFile(path)) return 0;
  reporter.Message(msg::kFileOpenFailed);
  return 1;
}

std::string UnknownDataFileName(const std::string& headPath) { return ExtractFileName(headPath) + ".mdf"; }

bool TakeDeclaredSize(TDataFile& file, std::span<const std::uint8_t> page0) {
  std::int32_t pages = 0;
  const bool sizeFound = ReadFilePageCount(page0, pages) == 0;
  file.DeclaredFilePages = sizeFound ? pages : 0;
  // The record size must be set by now, as ChooseDatabaseFile does before opening: 81,960 bytes in
  // records of 8196 make 10 pages.
  if (sizeFound)
    file.HeadPageCount = static_cast<std::int32_t>(RoundHalfEven(file.DataFileStream.Size(), file.PageRecordSize));
  return sizeFound;
}

TChooseResult ChooseDatabaseFile(TDataFile& file, const std::string& path, TReporter& reporter) {
  TChooseResult result;
  file.PageRecordSize = kPageRecordSize;
  file.StorePageFileMode = true;
  // The result's default status is OpenFailed, so it needs no setting here.
  if (OpenDataFile(file, path, reporter) != 0) return result;
  file.DropFurtherStreams();
  // Record 0: the file header page.
  std::vector<std::uint8_t> page(kPageSize);
  if (file.DataFileStream.ReadAt(0, page) != kPageSize) {
    reporter.Message(msg::kPage0ReadFailed);
    result.Status = TChooseStatus::Page0Failed;
    return result;
  }
  // The torn bits have to be restored before any field of the page is read; the same holds for
  // page 32 below.
  FixTornBits(page);
  // The return value is not needed: a page 0 without a size leaves the declared size 0, and the
  // choice goes on.
  TakeDeclaredSize(file, page);
  // Record 32: the page with the physical file name.
  result.Status = TChooseStatus::InvalidFile;
  if (file.DataFileStream.ReadAt(kPage32Offset, page) != kPageSize) {
    reporter.Warning(msg::kInvalidFile);
    return result;
  }
  FixTornBits(page);
  if (FindMdfFileName(page, result.Name) != 0) {
    reporter.Warning(msg::kInvalidFile);
    return result;
  }
  // Pages of 8 KB, so 1280 pages are announced as 10,240 KB; the 64-bit product cannot overflow.
  reporter.Message(msg::DataFileNameMessage(result.Name, std::int64_t{file.DeclaredFilePages} * 8));
  result.Status = TChooseStatus::Chosen;
  return result;
}

std::int64_t StoreHeldPageLimit(const TStore& store, const TDataFile& file) {
  if (store.Source) return 0;
  const TPathIdentity bitmap = IdentifyPath(store.StoreFolder + kBitmapFileName);
  // A bitmap of 1000 bytes covers 8000 clusters; at 8 sectors each, that is 64,000 sectors or 4000
  // pages.
  if (bitmap.Regular && bitmap.Size > 0 && store.SectorsPerCluster > 0)
    return bitmap.Size * 8 * store.SectorsPerCluster / 16;  // a bit per cluster, 16 sectors a page
  // Without a usable bitmap the fragment table decides, so it must be loaded first. A fragment at
  // page 100 with length 8 raises the limit to 108; rows with a negative page or no length are
  // passed over.
  std::int64_t held = file.HeadPageCount;
  for (const TFragmentRow& row : store.FragmentTable)
    if (row.Length > 0 && row.PageId >= 0) held = std::max(held, std::int64_t{row.PageId} + row.Length);
  return held;
}

void BoundDeclaredSize(const TStore& store, TDataFile& file, TReporter& reporter) {
  const std::int64_t limit = StoreHeldPageLimit(store, file);
  // A limit of 0 means that no bound is known, and the declared size stays.
  if (limit <= 0 || file.DeclaredFilePages <= limit) return;
  reporter.Warning(msg::kSizeBoundedByStore + std::string(" ") + std::to_string(file.DeclaredFilePages) + " > " +
                   std::to_string(limit));
  // The cast loses nothing, since the limit is below the 32-bit size it replaces.
  file.DeclaredFilePages = static_cast<std::int32_t>(limit);
}

}  // namespace kestrav
