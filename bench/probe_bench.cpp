// Probing every sector of a 1 GiB image held in the page cache: the scan's
// inner step without the store, that is ReadPageHeader through the 6 MiB
// read-ahead window followed by IsFileHeaderPage / IsPageOfFile. Target: at
// least 1 GiB/s of wall-clock time (bytes_per_second below).
//
// The image is built once under the build tree (pseudo-random sectors with a
// plausible page header at the start of every fourth 8 KiB block) and
// reused; it is read once before timing so that the page cache holds it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/ByteReader.h"
#include "scan/Recognition.h"
#include "support/TestPaths.h"
#include "volume/Volume.h"

namespace {

// The scan looks for the primary data file (file id 1).
constexpr std::array<std::uint8_t, 2> kWanted{1, 0};

namespace fs = std::filesystem;

constexpr std::int64_t kImageBytes = std::int64_t{1} << 30;
constexpr std::int64_t kSectors = kImageBytes / 512;

std::string ImagePath() { return kestrav::test::BinaryDir() + "/benchdata/probe_bench_1g.img"; }

struct Random {
  std::uint64_t s = 0x2545F4914F6CDD1Dull;
  std::uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
};

// A header that IsPageOfFile accepts for file 1: a data page numbered `page`.
void PutPageHeader(std::span<std::uint8_t> page, std::uint32_t number) {
  std::fill(page.begin(), page.begin() + 96, 0);
  page[0] = 1;                          // m_headerVersion
  page[1] = 1;                          // m_type: data page
  kestrav::PutU16(page, 22, 10);        // m_slotCnt
  kestrav::PutU16(page, 28, 1000);      // m_freeCnt
  kestrav::PutU16(page, 30, 7000);      // m_freeData
  kestrav::PutU32(page, 32, number);    // m_pageId: page
  kestrav::PutU16(page, 36, 1);         // m_pageId: file
}

bool EnsureImage() {
  const std::string path = ImagePath();
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == static_cast<std::uintmax_t>(kImageBytes))
    return true;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string partial = path + ".part";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<std::uint8_t> block(8 << 20);
  Random random;
  std::uint32_t page = 1;
  for (std::int64_t at = 0; at < kImageBytes; at += static_cast<std::int64_t>(block.size())) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const std::uint64_t x = random.Next();
      for (int b = 0; b < 8; ++b) block[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(x >> (8 * b));
    }
    for (std::size_t p = 0; p < block.size(); p += 4 * 8192)
      PutPageHeader(std::span(block).subspan(p, 8192), page++);
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  fs::rename(partial, path, ec);
  return !ec;
}

// Reads the whole image once so that the page cache holds it.
void Warm() {
  const int fd = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buf(8 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

void BM_ProbeEverySector(benchmark::State& state) {
  if (!EnsureImage()) {
    state.SkipWithError("cannot build the image");
    return;
  }
  Warm();
  kestrav::TVolume volume;
  auto& st = volume;
  if (!st.Source.Open(ImagePath(), kestrav::TSourceKind::PartitionImage)) {
    state.SkipWithError("cannot open the image");
    return;
  }
  volume.Source.Limit = kSectors;
  std::array<std::uint8_t, 512> header{};
  std::int64_t hits = 0;
  for (auto _ : state) {
    // The first window, as the scan loads it.
    st.ScanWindow.assign(static_cast<std::size_t>(kestrav::kScanWindowSectors) * 512, 0);
    st.ScanWindowStart = 0;
    st.ScanWindowEnd = kestrav::kScanWindowSectors;
    if (volume.ReadSectors(st.ScanWindow, 0, kestrav::kScanWindowSectors) != 0) {
      state.SkipWithError("cannot read the image");
      return;
    }
    for (std::int64_t s = 0; s < kSectors; ++s) {
      if (volume.ReadPageHeader(header, true, volume.Source.Limit, kestrav::kScanWindowSectors, s) != 0) {
        state.SkipWithError("probe failed");
        return;
      }
      hits += kestrav::IsFileHeaderPage(header, kWanted) || kestrav::IsPageOfFile(header, kWanted);
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetBytesProcessed(state.iterations() * kImageBytes);
  state.counters["pages_found"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProbeEverySector)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
