// Sources for scan tests and readers of the store a scan writes: pages
// placed sector by sector on sparse whole-disk images, synthetic database
// files, and the page and fragment records read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "platform/FileStream.h"
#include "scan/StoreRecords.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"

namespace kestrav::test {

// ---- Building sources ----

constexpr std::int32_t kForeign = -1;  // a block of foreign bytes

// Page `pageNo` of file `fileId`: page 0 a file header page, page 1 a PFS
// page, others data pages; kForeign gives 8192 bytes of 0xEE.
inline std::vector<std::uint8_t> MakePage(std::int32_t pageNo, std::uint16_t fileId = 1) {
  std::vector<std::uint8_t> p(kPageSize, 0);
  if (pageNo == kForeign) {
    std::fill(p.begin(), p.end(), 0xEE);
    return p;
  }
  p[0] = 1;
  p[1] = pageNo == 0 ? 15 : pageNo == 1 ? 11 : 1;
  PutU16(p, 22, 1);
  PutU32(p, 24, pageNo <= 1 ? 99 : 1977058079);
  PutU16(p, 28, 500);
  PutU16(p, 30, 7000);
  PutI32(p, 32, pageNo);
  PutU16(p, 36, fileId);
  for (std::size_t i = 96; i < 8000; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + pageNo);
  return p;
}

struct Placement {
  std::int64_t sector;
  std::vector<std::uint8_t> bytes;
};

// Pages `first` to `first + count - 1` (kForeign blocks where asked) from
// sector `at` on, one page per 16 sectors.
inline std::vector<Placement> PagesAt(std::int64_t at, std::vector<std::int32_t> pages, std::uint16_t fileId = 1) {
  std::vector<Placement> out;
  for (std::size_t i = 0; i < pages.size(); ++i)
    out.push_back({at + 16 * static_cast<std::int64_t>(i), MakePage(pages[i], fileId)});
  return out;
}

inline std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t p = first; p <= last; ++p) v.push_back(p);
  return v;
}

// A raw whole-disk image of `sectors` sectors (sparse zeros) with blocks
// placed at their sectors.
inline void WriteRawDisk(const std::string& path, std::int64_t sectors, const std::vector<Placement>& blocks) {
  std::filesystem::remove(path);
  ASSERT_TRUE(MakeSparseFile(path, sectors * kSectorSize));
  for (const Placement& b : blocks) ASSERT_TRUE(PatchBytes(path, b.sector * kSectorSize, b.bytes));
}

inline std::vector<Placement> Join(std::initializer_list<std::vector<Placement>> parts) {
  std::vector<Placement> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The pages of a database file, one vector of 8192 bytes per page.
inline std::vector<std::vector<std::uint8_t>> SplitPages(const std::vector<std::uint8_t>& file) {
  std::vector<std::vector<std::uint8_t>> pages;
  for (std::size_t at = 0; at + kPageSize <= file.size(); at += kPageSize)
    pages.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + kPageSize));
  return pages;
}

inline bool AllZero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// ---- Reading a store ----

inline std::vector<TPageRecord> ReadPageRecords(const std::string& path) {
  std::vector<TPageRecord> records;
  TFileStream s;
  if (!s.OpenRead(path)) return records;
  const std::int64_t n = PageRecordCount(s);
  records.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(ReadPageRecord(s, i, records[static_cast<std::size_t>(i)]), 0);
  return records;
}

inline std::vector<TFragmentRecord> ReadFragmentRecords(const std::string& path) {
  std::vector<TFragmentRecord> records;
  TFileStream s;
  if (!s.OpenRead(path)) return records;
  const std::int64_t n = FragmentRecordCount(s);
  records.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    EXPECT_EQ(ReadFragmentRecord(s, i, records[static_cast<std::size_t>(i)]), 0);
  return records;
}

inline std::vector<std::uint8_t> PageBytes(const TPageRecord& r) { return {r.Page.begin(), r.Page.end()}; }

// filepos, length, pageid, at of a fragment record.
using Fields = std::array<std::int32_t, 4>;
inline std::vector<Fields> FieldsOf(const std::vector<TFragmentRecord>& records) {
  std::vector<Fields> out;
  for (const auto& r : records) out.push_back({r.FilePos, r.Length, r.PageId, r.At});
  return out;
}

// The non-zero pages of a file that a set of stored pages lacks.
inline std::set<std::size_t> MissingPages(const std::vector<std::vector<std::uint8_t>>& pages,
                                   const std::set<std::vector<std::uint8_t>>& stored) {
  std::set<std::size_t> missing;
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (!AllZero(pages[p]) && stored.count(pages[p]) == 0) missing.insert(p);
  return missing;
}

// The announcement of a head page file of a database file.
inline std::string Announcement(const std::vector<std::uint8_t>& page0, const std::vector<std::uint8_t>& page32) {
  auto p0 = page0;
  auto p32 = page32;
  FixTornBits(p0);
  FixTornBits(p32);
  std::int32_t count = 0;
  std::string name;
  EXPECT_EQ(ReadFilePageCount(p0, count), 0);
  EXPECT_EQ(FindMdfFileName(p32, name), 0);
  return "找到MDF文件" + name + ",大小" + std::to_string(std::int64_t{count} * 8) + "KB";
}

// A synthetic primary data file of at least 41 pages.
inline std::vector<std::uint8_t> SynthFile(std::uint16_t fileId = 1, const std::string& name = "C:\\Data\\synth.mdf") {
  auto options = OptionsFor("SQL2000");
  options.FileId = fileId;
  options.PhysicalName = name;
  options.MinPages = 48;
  return BuildDatabase(options, {CountingTable("Numbers", 2000, 40)});
}

}  // namespace kestrav::test
