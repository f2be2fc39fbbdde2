// The window's shared state: what its commands leave behind for each other
// (the source, the store, the current database file, the open database,
// the assembly map). One object, owned by the window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assemble/AssemblyState.h"
#include "browse/Database.h"
#include "browse/TableRows.h"
#include "platform/FileStream.h"
#include "scan/DataFile.h"
#include "scan/Store.h"

namespace kestrav {

constexpr int kScanWindowSectors = 12288;  // 6 MiB read-ahead window

struct Unitfunc {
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
  TDataFile DataFile;

  // The open database (page index, catalog) and the table being read.
  TDatabase Database;
  TTableCursor Table;

  // Fragment list and page-ownership map of the assembly tools.
  AssemblyState Assembly;
};

}  // namespace kestrav
