// The shared state of the program: what the window's commands leave behind
// for each other (the source, the store, the current database file, the
// catalog of the open database, the page index, the assembly map). One
// object, owned by the window; commands fill and overwrite it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/AssemblyState.h"
#include "format/Catalog.h"
#include "format/PageIndex.h"
#include "format/Schemas.h"
#include "platform/FileStream.h"

namespace kestrav {

constexpr int kSectorSize = 512;
constexpr int kPageSize = 8192;
constexpr int kPageRecordSize = 8196;      // page + 32-bit sector number
constexpr int kFragmentRecordSize = 7696;  // filepos, length, pageid, at, lead-in
constexpr int kLeadInSize = 7680;          // 15 sectors
constexpr int kScanWindowSectors = 12288;  // 6 MiB read-ahead window

// One entry of the sorted fragment index.
struct TFragmentIndexEntry {
  std::int32_t FragmentNo = 0;  // row of FragmentTable minus 1
  std::int32_t FirstPage = 0;   // "pageid"
  std::int32_t EndPage = 0;     // "pageid" + "length"
};

struct Unitfunc {
  // Server version: "SQL2000", "SQL2005" or "SQL2008".
  std::string SqlVersion = "SQL2000";
  bool AutoOpenStore = false;
  bool LoadingCatalog = false;

  // The source being scanned (one at a time), opened read-only.
  TFileStream VolumeHandle;
  bool WholeDiskImage = false;
  std::int16_t SectorsPerCluster = 0;
  std::vector<std::uint8_t> ScanWindow;  // kScanWindowSectors * 512 bytes once loaded
  std::int32_t ScanWindowStart = 0;      // window holds [ScanWindowStart, ScanWindowEnd)
  std::int32_t ScanWindowEnd = 0;
  TFileStream BitmapStream;              // NTFS allocation bitmap copy
  std::vector<std::uint8_t> BitmapBytes; // BitmapStream's contents, held for IsSectorInUse

  // The open fragment store.
  std::string StoreFolder;               // ends with the path separator
  TFileStream FragmentFileStream;
  std::int16_t FileId = 1;
  std::array<std::uint8_t, 2> WantedFileId{1, 0};
  std::vector<std::string> HeadPageFiles;
  std::int32_t FragmentCount = 0;
  std::vector<TFragmentIndexEntry> FragmentIndex;  // sorted by FirstPage

  // The current database file and further page streams behind it.
  TFileStream DataFileStream;
  std::int16_t PageRecordSize = 8192;    // 8196 for a store's page file
  bool StorePageFileMode = false;
  std::int32_t DeclaredFilePages = 0;
  std::int32_t HeadPageCount = 0;
  std::vector<std::unique_ptr<TFileStream>> PageSourceStreams;
  std::vector<std::int32_t> StreamFirstPage;

  // Column definitions of the table being decoded, and of every table.
  std::vector<TColumnDef> ColumnDefs;
  std::vector<TColumnDef> AllColumns;
  std::int32_t AllColumnCount = 0;

  // Catalog tables of the open database.
  CatalogTables Catalog;

  // Page index over the open page streams.
  std::vector<TPageIndexEntry> PageIndex;
  std::int32_t PageIndexCount = 0;

  // Pages of the table being read, and where its next block starts.
  std::vector<std::int32_t> TablePages;
  std::int32_t NextTablePage = 0;

  // Fragment list and page-ownership map of the assembly tools.
  AssemblyState Assembly;
};

}  // namespace kestrav
