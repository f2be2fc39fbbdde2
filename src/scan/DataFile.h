// The current database file: the head page file chosen from the store, or
// the data file opened for browsing, with the page streams behind it and
// what its file header page declares.
#pragma once

#include <cstdint>

#include "volume/PageStreams.h"

namespace kestrav {

struct TDataFile : TPageStreams {
  // The data file stream is a store's head page file (8196-byte records).
  bool StorePageFileMode = false;
  // The file's size in pages as its file header page declares it; 0 when
  // it could not be read.
  std::int32_t DeclaredFilePages = 0;
  // Page records of the head page file when its size was read.
  std::int32_t HeadPageCount = 0;
};

}  // namespace kestrav
