// Opening a store: the fragment index sorted from the fragment table, for
// tables of 20,000, 300,000 and 2,000,000 fragments whose first pages
// repeat (every value about four times, as fragments of several files and
// rescans give), in the order a selection sort leaves them. The fragment
// table is built in memory; reading it is linear in the file.
//
//   store_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "scan/OpenStore.h"

namespace {

class TQuietReporter : public kestrav::TReporter {
 public:
  void Line(const std::string&) override {}
  void Message(const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

kestrav::TFragmentTable Table(std::int64_t rows) {
  kestrav::TFragmentTable table;
  table.reserve(static_cast<std::size_t>(rows));
  std::uint32_t seed = 2026;
  for (std::int64_t r = 0; r < rows; ++r) {
    seed = seed * 1103515245u + 12345u;
    const auto page = static_cast<std::int32_t>((seed >> 4) % static_cast<std::uint32_t>(rows / 4 + 1));
    table.push_back({static_cast<std::int32_t>(r + 8), 8, page, static_cast<std::int32_t>(r * 16)});
  }
  return table;
}

void BM_BuildFragmentIndex(benchmark::State& state) {
  kestrav::TStore store;
  store.FragmentTable = Table(state.range(0));
  TQuietReporter reporter;
  for (auto _ : state) {
    kestrav::BuildFragmentIndex(store, reporter);
    benchmark::DoNotOptimize(store.FragmentIndex.data());
  }
  state.counters["index_MiB"] =
      static_cast<double>(store.FragmentIndex.capacity() * sizeof(kestrav::TFragmentIndexEntry)) / (1 << 20);
}
BENCHMARK(BM_BuildFragmentIndex)->Arg(20000)->Arg(300000)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
