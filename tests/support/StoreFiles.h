// Fragment stores written record by record, as a scan leaves them, for the
// tests of every layer that reads a store (the scan's reopening, the
// assembly tools, the browser).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrav::test {

using Page = std::vector<std::uint8_t>;

// A fragment as the scan stores it: its pages, the page number of the
// first, the sector it was found at, and its lead-in (empty: zeros).
struct Frag {
  std::vector<Page> pages;
  std::int32_t pageId = 0;
  std::int32_t at = 0;
  Page leadIn;
};

// Writes the store of `folder` (ending with the separator; made when
// missing): the sysinfo file, the fragment file "allmdf" holding the
// fragments' pages in order (page k of a fragment at sector at + 16k) and
// the fragment index "ctlinfo"<fileId> with one record per fragment.
// Returns the fragment file's path. A failed write is a test failure.
std::string WriteFragmentStore(const std::string& folder, const std::vector<Frag>& fragments,
                               std::int16_t sectorsPerCluster = 8, std::int16_t fileId = 1);

// Writes the head page file "hmdf"<sector> of `folder` holding `pages` as
// records 0, 1, ... (record k at sector + 16k). Returns its path.
std::string WriteHeadPageFile(const std::string& folder, std::int32_t sector, const std::vector<Page>& pages);

// Page `pageNo` of file 1: page 0 a file header page (without a size), page
// 1 a PFS page, others data pages with bytes that tell the page apart.
Page NumberedPage(std::int32_t pageNo);

// A run as a scan stores it never ends with a page of zeros.
void DropTrailingZeroPages(std::vector<Page>& pages);

// A synthetic SQL Server 2000 primary data file of more than 32 pages (a
// table "Numbers"), as page images up to its last non-zero page: a head run
// whose page 32 names the file.
std::vector<Page> SynthHeadPages();

// The 8192-byte pages of a file's bytes (a trailing partial page is none).
std::vector<Page> SplitPages(std::span<const std::uint8_t> file);

}  // namespace kestrav::test
