// Decoding every data page of about 100 MB of synthetic "SQL2008" pages, as
// the browser does it: DecodeDataPage per page, one log line per page, rows
// counted. The database (the five demo tables, 38,400 rows each, 13.7 MB)
// is opened as the data file and six more times as further page streams,
// as a fragment store's files are, so that the page index covers seven
// copies and every table's pages are found in all of them. Reports rows and
// pages per second (wall time) and the process's peak resident size
// (getrusage ru_maxrss) after the runs. The page index build over one copy
// is measured beside it.
//
// BM_DecodeLargeValues reads a table whose rows carry large values (text of
// 2000 bytes, ntext of 3000 characters, image of 12000 bytes, all on text
// pages) with the text pages read through the page index, as the browser
// reads them: rows/s and the large values' MiB/s. The first benchmark's
// rows hold no values off the row worth reading (its text, ntext and image
// pointers lead nowhere and are not followed), so it measures rows without
// large values.
//
//   decode_bench [benchmark flags]
//
// The database is written once under the build tree by a child process (so
// that the builder's memory does not count in the peak) and reused by later
// runs. Log lines go to a folder under the build tree.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "format/LargeValues.h"
#include "format/PageIndex.h"
#include "format/Records.h"
#include "format/TestCatalog.h"
#include "support/SyntheticDb.h"
#include "support/SyntheticLob.h"
#include "support/TestPaths.h"

namespace {

using namespace kestrav;

constexpr int kRowsPerTable = 38400;
constexpr int kCopies = 7;

double PeakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// The database file, built on first use in a child process.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::filesystem::path dir = std::filesystem::path(test::BinaryDir()) / "benchtmp";
    std::filesystem::create_directories(dir);
    const std::string p = (dir / ("decode_bench_" + std::to_string(kRowsPerTable) + ".mdf")).string();
    if (!std::filesystem::exists(p)) {
      const pid_t child = fork();
      if (child == 0) {
        try {
          test::WriteDatabase(p + ".part", test::OptionsFor("SQL2008"), test::DemoTables("SQL2008", kRowsPerTable));
          std::filesystem::rename(p + ".part", p);
          _exit(0);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "building %s failed: %s\n", p.c_str(), e.what());
          _exit(1);
        }
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }
    const std::string logs = (dir / "logs").string();
    setenv("KESTRAV_LOG_ROOT", logs.c_str(), 1);
    return p;
  }();
  return path;
}

struct TTableWork {
  std::string Name;
  std::vector<TColumnDef> Columns;
  std::vector<std::int32_t> Pages;
  std::int32_t Key = 0;
};

void BM_DecodeAllDataPages(benchmark::State& state) {
  test::TDatabase db;
  std::string error;
  if (!db.Open(DatabasePath(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (int k = 1; k < kCopies; ++k) {
    auto stream = std::make_unique<TFileStream>();
    if (!stream->OpenRead(DatabasePath())) {
      state.SkipWithError("cannot open a further stream");
      return;
    }
    const auto m = static_cast<std::int32_t>(PageRecordCount(stream->Size(), db.Pages.PageRecordSize));
    TPageIndex& index = db.Db.PageIndex;
    db.Pages.StreamFirstPage.push_back(index.Count);
    TFilePageSource source(*stream, db.Pages.PageRecordSize);
    if (BuildPageIndex(index, source, db.Pages.PageRecordSize, index.Count, m, {}) != 0) {
      state.SkipWithError("page index refused");
      return;
    }
    index.Count += m;
    db.Pages.PageSourceStreams.push_back(std::move(stream));
  }
  std::vector<TTableWork> work;
  for (const char* name : {"DemoCustomers", "DemoOrders", "DemoProducts", "DemoEvents", "DemoReadings"}) {
    TTableWork w;
    w.Name = name;
    if (db.SetupTable(name, error) != 0 || !db.TablePages(name, w.Pages, w.Key, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    w.Columns = db.ColumnDefs;
    work.push_back(std::move(w));
  }

  std::int64_t rows = 0, pages = 0, cells = 0;
  for (auto _ : state) {
    for (const TTableWork& w : work) {
      for (std::int32_t p : w.Pages) {
        if (DecodeDataPage(db.Pages, db.Db.PageIndex, p, w.Columns, {}, [&](const TRow& r) {
              ++rows;
              cells += static_cast<std::int64_t>(r.size());
            }) != 0) {
          state.SkipWithError("a page could not be read");
          return;
        }
        ++pages;
      }
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
  state.counters["data_MiB"] =
      static_cast<double>(db.Db.PageIndex.Count) * db.Pages.PageRecordSize / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
  benchmark::DoNotOptimize(cells);
}
BENCHMARK(BM_DecodeAllDataPages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

constexpr int kLargeRows = 300;

// A database of one table "Docs" whose every row has three large values.
const std::string& LargeValuesPath() {
  static const std::string path = [] {
    const std::filesystem::path dir = std::filesystem::path(test::BinaryDir()) / "benchtmp";
    std::filesystem::create_directories(dir);
    const std::string p = (dir / ("decode_bench_lob_" + std::to_string(kLargeRows) + ".mdf")).string();
    if (std::filesystem::exists(p)) return p;
    test::SynthTable t;
    t.Name = "Docs";
    t.Columns = {{"Id", "int"}, {"Body", "text"}, {"Memo", "ntext"}, {"Photo", "image"}};
    std::vector<test::LobCell> cells;
    for (int r = 0; r < kLargeRows; ++r) {
      t.Rows.push_back({std::to_string(r), "x", "x", "x"});
      std::string body(2000, 'a');
      for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i + static_cast<std::size_t>(r)) % 26);
      cells.push_back({r, "Body", test::AsciiBytes(body)});
      cells.push_back({r, "Memo", test::Utf16Bytes(std::string(3000, 'm'))});
      cells.push_back({r, "Photo", test::LobBytes(12000, static_cast<std::uint8_t>(r))});
    }
    test::SynthDatabase db = test::BuildSynthDatabase(test::OptionsFor("SQL2008"), {t});
    test::AttachLargeValues(db, "SQL2008", t, cells);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(db.Bytes.data(), 1, db.Bytes.size(), f) != db.Bytes.size()) std::abort();
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_DecodeLargeValues(benchmark::State& state) {
  test::TDatabase db;
  std::string error;
  TTableWork w;
  if (!db.Open(LargeValuesPath(), error) || db.SetupTable("Docs", error) != 0 ||
      !db.TablePages("Docs", w.Pages, w.Key, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  w.Columns = db.ColumnDefs;
  TLobPageMap map;
  TIndexedLobPages lob(db.Pages, db.Db.PageIndex, map);
  std::int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    for (std::int32_t p : w.Pages) {
      TPageDecodeResult page;
      if (DecodeDataPage(db.Pages, db.Db.PageIndex, p, w.Columns, {},
                         [&](const TRow& r) {
                           ++rows;
                           for (const TCell& cell : r) bytes += static_cast<std::int64_t>(cell.Value.size());
                         },
                         false, &page, &lob) != 0 ||
          !page.Damage.empty()) {
        state.SkipWithError("a page or a large value could not be read");
        return;
      }
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["text_MiB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_DecodeLargeValues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BuildPageIndex(benchmark::State& state) {
  TFileStream file;
  if (!file.OpenRead(DatabasePath())) {
    state.SkipWithError("cannot open the database");
    return;
  }
  const auto n = static_cast<std::int32_t>(PageRecordCount(file.Size(), kPageSize));
  TPageIndex index;
  TFilePageSource source(file, kPageSize);
  int gauge = 0;
  for (auto _ : state) {
    if (BuildPageIndex(index, source, kPageSize, 0, n, [&](int v) { gauge = v; }) != 0) {
      state.SkipWithError("refused");
      return;
    }
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
  benchmark::DoNotOptimize(gauge);
}
BENCHMARK(BM_BuildPageIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
