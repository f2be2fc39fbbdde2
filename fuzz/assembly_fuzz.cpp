// The allocation-page knowledge of the assembly tools on arbitrary bytes: the PFS and
// IAM records, judged against the page they come from, and the judgement
// of a page against a PageMap entry made from the input. Each routine sees
// the input as given (an exact-size buffer, so that a read past its end is
// caught) and as an 8192-byte page (the input, then zeros). Properties that
// must hold on any input abort when broken.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "format/Allocation.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// True when `part` lies within `whole` between byte 96 and byte `end`.
bool Within(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole, std::size_t end) {
  if (part.empty()) return true;
  const auto* first = whole.data();
  return part.data() >= first + 100 && part.data() + part.size() <= first + end;
}

void Exercise(const std::vector<std::uint8_t>& bytes) {
  using namespace kestrav;
  const std::span<const std::uint8_t> in(bytes);

  const auto pfs = PfsBytes(in);
  Require(Within(pfs, in, 8190));

  const TIamPage iam = ReadIamPage(in);
  Require(iam.HasHeader || iam.ExtentBits.empty());
  Require(Within(iam.ExtentBits, in, 8188));

  if (in.size() >= 10) {
    const TPageMapEntry entry{static_cast<std::int32_t>(in[2] | (in[3] << 8)), in[4], in[5], in[6]};
    const TPageVerdict v = JudgePage(entry, in[0], in[1], static_cast<std::int32_t>(in[7] | (in[8] << 8)));
    if (entry.Allocated == 0 || in[0] != 1) Require(v == TPageVerdict::Pass);
  }

  if (in.size() >= 4) {
    // Sizes up to 2^24 pages (thousands of PFS pages); the lists of the
    // largest sizes, 2^31 - 1, are tested once in the format tests, as a
    // fuzz input they take milliseconds each.
    const std::int32_t size = static_cast<std::int32_t>(in[0] | (in[1] << 8) | (in[2] << 16));
    const auto below = PfsPagesBelow(size);
    for (std::size_t i = 0; i < below.size(); ++i) {
      Require(below[i] < size);
      Require(i == 0 || below[i] > below[i - 1]);
    }
    const auto checked = PfsPagesToCheck(size);
    Require(!checked.empty() && checked.front() == 1);
    Require(checked.size() <= static_cast<std::size_t>(size) / 8088 + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Exercise(bytes);
  bytes.resize(8192, 0);
  Exercise(bytes);
  return 0;
}
