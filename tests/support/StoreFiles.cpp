/*
 * Writes small fragment stores and head page files to disk with the scan's own record writers, and
 * makes the page images that go into them. In a store the page file and the index must agree:
 * pages are appended fragment by fragment, and an index record refers to them by position. Ready
 * page sets come from SynthHeadPages, which builds a database, splits it into pages and trims the
 * zero pages at its end before a writer numbers them by sector.
 */
#include "support/StoreFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "scan/StoreRecords.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {

std::string WriteFragmentStore(const std::string& folder, const std::vector<Frag>& fragments,
                               std::int16_t sectorsPerCluster, std::int16_t fileId) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + kDefaultFragmentFileName;
  EXPECT_EQ(WriteSysinfoFile(folder + kSysinfoFileName, sectorsPerCluster), 0);
  TFileStream pages, index;
  EXPECT_TRUE(pages.Create(path));
  EXPECT_TRUE(index.Create(folder + FragmentIndexFileName(fileId)));
  std::int32_t filePos = 0;
  for (const Frag& frag : fragments) {
    for (std::size_t i = 0; i < frag.pages.size(); ++i)
      EXPECT_EQ(AppendPageRecord(pages, frag.pages[i], frag.at + 16 * static_cast<std::int32_t>(i)), 0);
    // The position is advanced before the index record is written, so a record holds the page
    // count up to the end of its own fragment: fragments of 3 and 2 pages get 3 and 5.
    filePos += static_cast<std::int32_t>(frag.pages.size());
    EXPECT_EQ(AppendFragmentRecord(index, filePos, static_cast<std::int32_t>(frag.pages.size()), frag.pageId,
                                   frag.at, frag.leadIn),
              0);
  }
  return path;
}

std::string WriteHeadPageFile(const std::string& folder, std::int32_t sector, const std::vector<Page>& pages) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + HeadPageFileName(sector);
  TFileStream s;
  EXPECT_TRUE(s.Create(path));
  for (std::size_t k = 0; k < pages.size(); ++k)
    EXPECT_EQ(AppendPageRecord(s, pages[k], sector + 16 * static_cast<std::int32_t>(k)), 0);
  return path;
}

Page NumberedPage(std::int32_t pageNo) {
  Page p(kPageSize, 0);
  p[0] = 1;
  p[1] = pageNo == 0 ? 15 : pageNo == 1 ? 11 : 1;
  PutU16(p, 22, 1);
  PutU32(p, 24, pageNo <= 1 ? 99 : 1977058079);
  PutU16(p, 28, 500);
  PutU16(p, 30, 7000);
  PutI32(p, 32, pageNo);
  PutU16(p, 36, 1);
  for (std::size_t i = 96; i < 8000; ++i) p[i] = static_cast<std::uint8_t>(i * 3 + pageNo);
  return p;
}

void DropTrailingZeroPages(std::vector<Page>& pages) {
  while (!pages.empty() && std::all_of(pages.back().begin(), pages.back().end(), [](std::uint8_t b) { return b == 0; }))
    pages.pop_back();
}

std::vector<Page> SynthHeadPages() {
  auto options = OptionsFor("SQL2000");
  options.MinPages = 48;
  std::vector<Page> pages = SplitPages(BuildDatabase(options, {CountingTable("Numbers", 2000, 40)}));
  DropTrailingZeroPages(pages);
  // More than 33 pages must be left after trimming, so that page 32, which names the file, is
  // present and not the last one.
  EXPECT_GT(pages.size(), 33u);
  return pages;
}

std::vector<Page> SplitPages(std::span<const std::uint8_t> file) {
  std::vector<Page> pages;
  for (std::size_t at = 0; at + kPageSize <= file.size(); at += kPageSize)
    pages.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + kPageSize));
  return pages;
}

}  // namespace kestrav::test
