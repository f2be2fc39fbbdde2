// Browsing a whole database through the window's handlers, as a user would
// with no window shown: Button5 (data file) opens it, then every table of
// the tree is chosen and read with Button7 and Button4 until Button4 is
// disabled. Reports the time per whole browse, rows per second and the
// process's peak resident size (getrusage ru_maxrss) after the runs.
//
//   BM_BrowseLargestCorpusFile  the largest data file of ../shared/corpus
//                               (versions 539, 611, 655, 661)
//   BM_BrowseSyntheticDemo      a synthetic "SQL2008" file of the five demo
//                               tables, 20,000 rows each (blocks of 5000)
//
//   browse_bench [benchmark flags]
//
// The synthetic file is written once under the build tree by a child
// process and reused. Log lines go to a folder under the build tree.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Form.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace {

using namespace kestrav;
namespace fs = std::filesystem;

constexpr int kDemoRows = 20000;

double PeakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

const fs::path& BenchFolder() {
  static const fs::path dir = [] {
    fs::path d = fs::path(test::BinaryDir()) / "benchtmp";
    fs::create_directories(d);
    setenv("KESTRAV_LOG_ROOT", (d / "browse_logs").c_str(), 1);
    return d;
  }();
  return dir;
}

std::string LargestCorpusFile() {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) return "";
  std::string best;
  std::uintmax_t size = 0;
  for (const char* version : {"539", "611", "655", "661"}) {
    const fs::path dir = fs::path(corpus) / version;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".mdf" && e.file_size() > size) {
        size = e.file_size();
        best = e.path().string();
      }
    }
  }
  return best;
}

const std::string& DemoFile() {
  static const std::string path = [] {
    const std::string p = (BenchFolder() / ("browse_bench_" + std::to_string(kDemoRows) + ".mdf")).string();
    if (!fs::exists(p)) {
      const pid_t child = fork();
      if (child == 0) {
        try {
          test::WriteDatabase(p + ".part", test::OptionsFor("SQL2008"), test::DemoTables("SQL2008", kDemoRows));
          fs::rename(p + ".part", p);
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
    return p;
  }();
  return path;
}

struct BrowseResult {
  std::int64_t Tables = 0;
  std::int64_t Rows = 0;
  std::int64_t Blocks = 0;
  std::int64_t Messages = 0;
};

// Opens `path` with Button5 and reads every table of the tree.
BrowseResult BrowseAll(const std::string& path) {
  ScriptedHost host;
  Tfrmfindmdffile form(host, [](std::vector<std::string>& out) {
    out.clear();
    return true;
  });
  host.YesNoAnswers.push_back(false);
  host.OpenAnswers.push_back(path);
  form.Run(&Tfrmfindmdffile::Button5Click);
  BrowseResult r;
  std::vector<TTreeNode*> nodes;
  if (!form.TreeView1.Roots().empty())
    for (const auto& n : form.TreeView1.Roots().front()->Children) nodes.push_back(n.get());
  for (TTreeNode* node : nodes) {
    ++r.Tables;
    form.TreeView1.SetSelected(node);
    form.Run(&Tfrmfindmdffile::TreeView1ChangeSelected);
    form.Run(&Tfrmfindmdffile::Button7Click);
    for (;;) {
      ++r.Blocks;
      r.Rows += std::max(form.StringGrid1.RowCount() - 2, 0);
      if (!form.Button4.Enabled()) break;
      const std::int32_t next = form.Table.NextTablePage;
      form.Run(&Tfrmfindmdffile::Button4Click);
      if (form.Table.NextTablePage == next && form.Button4.Enabled()) break;
    }
  }
  r.Messages = static_cast<std::int64_t>(host.Messages().size());
  return r;
}

void Report(benchmark::State& state, const std::string& path, const BrowseResult& r) {
  state.counters["tables"] = static_cast<double>(r.Tables);
  state.counters["rows"] = static_cast<double>(r.Rows);
  state.counters["blocks"] = static_cast<double>(r.Blocks);
  state.counters["messages"] = static_cast<double>(r.Messages);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(r.Rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["peak_RSS_MiB"] = PeakResidentMiB();
  state.SetLabel(fs::path(path).filename().string());
}

void BM_BrowseLargestCorpusFile(benchmark::State& state) {
  BenchFolder();
  const std::string path = LargestCorpusFile();
  if (path.empty()) {
    state.SkipWithError("no ../shared/corpus");
    return;
  }
  BrowseResult r;
  for (auto _ : state) r = BrowseAll(path);
  Report(state, path, r);
}
BENCHMARK(BM_BrowseLargestCorpusFile)->Unit(benchmark::kMillisecond);

void BM_BrowseSyntheticDemo(benchmark::State& state) {
  BenchFolder();
  const std::string& path = DemoFile();
  BrowseResult r;
  for (auto _ : state) r = BrowseAll(path);
  Report(state, path, r);
}
BENCHMARK(BM_BrowseSyntheticDemo)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
