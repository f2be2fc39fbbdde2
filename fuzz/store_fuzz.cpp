// A whole fragment store from arbitrary bytes: the input is cut into the
// store's files (fragment file, head page file, fragment index file,
// sysinfo, bitmap and source record), written to a scratch folder, opened
// as the command line opens a store, and handed to every writer: create
// MDF with --manual next, one second search and combine, create data file.
// Properties that must hold on any input abort when broken: the fragment
// index is a permutation of the table sorted by first page, and no output
// passes the end page of its data file.
//
// Input: six little-endian 32-bit lengths, then the files' bytes in that
// order (a length past the input's end takes what is left).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assemble/Combine.h"
#include "assemble/CreateMdf.h"
#include "assemble/FragmentList.h"
#include "assemble/PageOutput.h"
#include "assemble/SecondSearch.h"
#include "scan/OpenStore.h"

namespace {

using namespace kestrav;

constexpr std::int32_t kFuzzDeclaredPages = 65536;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Reports nothing; `Output` is the file every writer writes, replacing it.
class TFuzzReporter : public TReporter {
 public:
  std::string Output;
  void Line(const std::string&) override {}
  void Message(const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void DiagnosticLog(const std::string&) override {}
};

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrav_store_fuzz_XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr);
    return pattern + "/";
  }();
  return folder;
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pages in the file at `path` (its length over 8192, rounded up).
std::int64_t PagesIn(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return (static_cast<std::int64_t>(st.st_size) + kPageSize - 1) / kPageSize;
}

void Exercise(std::span<const std::uint8_t> in) {
  const std::array<const char*, 6> names = {kDefaultFragmentFileName, "hmdf800", "ctlinfo1",
                                            kSysinfoFileName,         kBitmapFileName, kSourceRecordFileName};
  constexpr std::size_t kHeader = 4 * names.size();
  if (in.size() < kHeader) return;
  std::size_t at = kHeader;
  const std::string& folder = Folder();
  for (std::size_t f = 0; f < names.size(); ++f) {
    const std::uint32_t want = in[4 * f] | (in[4 * f + 1] << 8) | (in[4 * f + 2] << 16) |
                               (static_cast<std::uint32_t>(in[4 * f + 3]) << 24);
    const std::size_t n = std::min<std::size_t>(want, in.size() - at);
    WriteFile(folder + names[f], in.subspan(at, n));
    at += n;
  }

  TFuzzReporter reporter;
  reporter.Output = folder + "out.mdf";
  TStore store;
  if (!OpenStore(store, folder + kDefaultFragmentFileName, reporter).Ok) return;
  LoadFragmentGrid(store, store.FragmentIndexPath(), reporter);
  // The index: every row once, by first page.
  Require(store.FragmentIndex.size() == store.FragmentTable.size());
  std::vector<std::uint8_t> seen(store.FragmentTable.size(), 0);
  for (std::size_t i = 0; i < store.FragmentIndex.size(); ++i) {
    const TFragmentIndexEntry& e = store.FragmentIndex[i];
    Require(e.FragmentNo >= 0 && static_cast<std::size_t>(e.FragmentNo) < seen.size() && !seen[e.FragmentNo]);
    seen[static_cast<std::size_t>(e.FragmentNo)] = 1;
    Require(e.FirstPage == store.FragmentTable[static_cast<std::size_t>(e.FragmentNo)].PageId);
    Require(i == 0 || store.FragmentIndex[i - 1].FirstPage <= e.FirstPage);
  }

  TDataFile file;
  if (ChooseDatabaseFile(file, folder + "hmdf800", reporter).Status != TChooseStatus::Chosen) return;
  // A declared size of millions of pages makes the writers map and fill
  // millions of pages, seconds an input; the inputs' pages are a few
  // hundred, so sizes are bounded where they change nothing the store holds.
  file.DeclaredFilePages = std::min(file.DeclaredFilePages, kFuzzDeclaredPages);
  const std::int64_t headRecords = (file.DataFileStream.Size() + kPageRecordSize / 2) / kPageRecordSize;
  const std::int64_t endPage = DataFileEndPage(store, file);
  const std::int64_t bound = std::max(headRecords, endPage);

  TNextFragmentRows next(store.FragmentTable, endPage);
  TCreateMdfOptions options;
  options.Output = {reporter.Output, true};
  options.Inputs = StoreFiles(store, file);
  options.Manual = true;
  options.Chooser = &next;
  CreateMdf(store, file, options, reporter);
  Require(PagesIn(reporter.Output) <= bound);
  std::filesystem::remove(reporter.Output);

  AssemblyState assembly;
  BeginAssembly(store, file, assembly, reporter);
  TFragmentList list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
  SecondSearch(store, file, assembly, list, reporter);
  list = BuildFragmentList(store.FragmentTable, file.HeadPageCount, assembly.FragmentChosen);
  SortByFirstPage(list);
  CombineMdf(store, file, list, {{reporter.Output, true}, StoreFiles(store, file)}, reporter);
  Require(PagesIn(reporter.Output) <= std::max<std::int64_t>(bound, file.HeadPageCount));
  std::filesystem::remove(reporter.Output);

  CreateDataFile(store, file, {{reporter.Output, true}, StoreFiles(store, file)}, reporter);
  std::filesystem::remove(reporter.Output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Exercise(std::span<const std::uint8_t>(data, size));
  return 0;
}
