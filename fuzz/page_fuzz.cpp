// Page routines, page recognition and the store's record decoders on
// arbitrary bytes. Each routine sees the input twice: as given (any
// length, in an exact-size buffer so that a read past its end is caught)
// and as an 8192-byte page (the input, then zeros). Properties that must
// hold on any input abort when broken.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/Page.h"
#include "platform/ByteReader.h"
#include "scan/Recognition.h"
#include "scan/StoreRecords.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void Exercise(std::vector<std::uint8_t> bytes) {
  using namespace kestrav;
  const std::span<const std::uint8_t> in(bytes);

  try {
    const TPageHeader h = ParsePageHeader(in);
    Require(in.size() >= 96 && h.m_headerVersion == in[0]);
  } catch (const FormatError&) {
    Require(in.size() < 96);
  }

  const bool intact = CheckPageIntegrity(in);
  Require(in.size() >= 8192 || !intact);

  std::int32_t count = -1;
  if (ReadFilePageCount(in, count) != 0) Require(count == 0);

  std::string name = "x";
  if (FindMdfFileName(in, name) == 0)
    Require(name.size() >= 4 && name.compare(name.size() - 4, 4, ".mdf") == 0);
  else
    Require(name.empty());

  // Fixing torn bits changes sector ends only, and a second fix changes nothing.
  std::vector<std::uint8_t> fixed = bytes;
  FixTornBits(fixed);
  for (std::size_t i = 0; i < fixed.size(); ++i)
    if (i % 512 != 511 || i < 1023 || i >= 8192) Require(fixed[i] == bytes[i]);
  std::vector<std::uint8_t> again = fixed;
  FixTornBits(again);
  Require(again == fixed);

  for (std::uint8_t w : {0, 1, 3, 5}) {
    const std::array<std::uint8_t, 2> wanted{w, 0};
    const bool page0 = IsFileHeaderPage(in, wanted);
    const bool ofFile = IsPageOfFile(in, wanted);
    Require(!(page0 && ofFile));  // page number 0 versus > 0
    IsPfsPage(in, wanted);
    if (IsNextPage(in, static_cast<std::int16_t>(w), 7, wanted)) Require(ofFile);
  }

  if (in.size() >= 8) {
    ByteReader r(in);
    std::vector<std::uint8_t> dest(64);
    try {
      CopyBytes(in, dest, r.I32(0), r.I32(4) % 65);
    } catch (const FormatError&) {
    }
    std::vector<std::int32_t> firsts;
    for (std::int64_t off = 8; off + 4 <= static_cast<std::int64_t>(in.size()) && firsts.size() < 8; off += 4)
      firsts.push_back(r.I32(off));
    std::int32_t stream = -1, position = -1;
    Require(LocatePage(firsts, r.I32(0), stream, position) == 0);
    Require(stream >= 0 && stream <= static_cast<std::int32_t>(firsts.size()));
    std::int32_t obj = 0;
    std::uint16_t index = 0;
    SplitAllocUnitId(r.I64(0), obj, index);
  }

  TPageRecord page;
  DecodePageRecord(in, page);
  TFragmentRecord fragment;
  DecodeFragmentRecord(in, fragment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Exercise(std::vector<std::uint8_t>(data, data + size));
  std::vector<std::uint8_t> page(data, data + std::min<std::size_t>(size, 8196));
  if (page.size() < 8192) {
    page.resize(8192, 0);
    Exercise(page);
  }
  return 0;
}
