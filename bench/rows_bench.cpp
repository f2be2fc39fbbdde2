// `kestrav rows DB TABLE --all` into a CSV file, for every table of two
// synthetic "SQL2008" databases of the demo's five tables: the demo's
// database at 500,000 rows per table, and the decode benchmark's (38,400
// rows per table). Each command is a whole process, so its time includes
// opening the file, reading the catalog and building the page index; the
// best of three runs counts (user + system time is shown beside it, as it
// varies less on a busy machine). Goals: at least 1,500,000 rows/s per table,
// peak resident size under 64 MiB whatever the table's size. The last
// lines give each figure beside its goal (exit status 1 when one is missed).
//
//   rows_bench [ROWS_PER_TABLE]     (default 500000 for the demo database)
//
// The databases are built once under the build tree (in a child process)
// and reused; the CSV files are removed after each run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrav;

constexpr double kGoalRowsPerSecond = 1500000;
constexpr long kGoalRssKiB = 64 * 1024;

// The database of `rows` rows per demo table, built on first use.
std::string Database(const std::string& folder, const std::string& name, int rows) {
  fs::create_directories(folder);
  const std::string path = folder + "/" + name + "_" + std::to_string(rows) + ".mdf";
  if (fs::exists(path)) return path;
  std::fprintf(stderr, "building %s ...\n", path.c_str());
  const bool built = bench::InChild([&] {
    try {
      test::WriteDatabase(path + ".part", test::OptionsFor("SQL2008"), test::DemoTables("SQL2008", rows));
      fs::rename(path + ".part", path);
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return false;
    }
  });
  return built ? path : std::string();
}

std::int64_t CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::int64_t lines = 0;
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buf[static_cast<std::size_t>(i)] == '\n';
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const int demoRows = argc > 1 ? std::atoi(argv[1]) : 500000;
  const std::string folder = test::BinaryDir() + "/benchdata";
  setenv("KESTRAV_LOG_ROOT", (folder + "/rows_bench_log").c_str(), 1);
  const std::string kestrav = bench::BuiltProgram("kestrav");
  const std::string csv = folder + "/rows_bench.csv";
  struct TDatabase {
    std::string Label, Path;
    int Rows;
  };
  const std::vector<TDatabase> databases = {
      {"demo", Database(folder, "rows_bench_demo", demoRows), demoRows},
      {"decode bench", Database(test::BinaryDir() + "/benchtmp", "decode_bench", 38400), 38400},
  };
  const char* tables[] = {"DemoCustomers", "DemoOrders", "DemoProducts", "DemoEvents", "DemoReadings"};
  bool ok = true;
  std::vector<std::string> lines;
  for (const TDatabase& db : databases) {
    if (db.Path.empty()) {
      std::fprintf(stderr, "cannot build the %s database\n", db.Label.c_str());
      return 2;
    }
    bench::RunProcess({"cat", db.Path}, "/dev/null");  // into the page cache
    for (const char* table : tables) {
      const bench::TProcessRun run = bench::BestOf(3, {kestrav, "rows", db.Path, table, "--all"}, csv.c_str(), "/dev/null");
      const std::int64_t rows = CountLines(csv) - 1;
      const double rate = rows / run.Seconds;
      const bool rowsOk = run.Status == 0 && rows == db.Rows;
      const bool rateOk = rate >= kGoalRowsPerSecond;
      const bool rssOk = run.MaxRssKiB < kGoalRssKiB;
      ok = ok && rowsOk && rateOk && rssOk;
      char line[512];
      std::snprintf(line, sizeof line,
                    "%-12s %-14s %8lld rows  %6.3f s  %9.0f rows/s (goal >= %.0f) %s  peak %5.1f MiB (goal < 64) %s"
                    "  [cpu %.3f s: %.0f rows/s]%s",
                    db.Label.c_str(), table, static_cast<long long>(rows), run.Seconds, rate, kGoalRowsPerSecond,
                    rateOk ? "ok" : "MISSED", run.MaxRssKiB / 1024.0, rssOk ? "ok" : "MISSED", run.CpuSeconds,
                    rows / run.CpuSeconds,
                    rowsOk ? "" : "  (rows or status wrong)");
      lines.push_back(line);
      fs::remove(csv);
    }
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return ok ? 0 : 1;
}
