// The assembly commands against cp of the bytes they write, in one run:
// `kestrav create-mdf --manual next`, `kestrav combine` (its second search
// included) and `kestrav create-data-file` over the store that a scan made
// of a FAT32 image holding the demo's database (1,000,000 rows per table,
// about 370 MB) in fragments, each against `cp` of the file the command
// wrote. Whole processes, files in the page cache, best of five runs.
// User + system times are shown beside, as they vary less on a busy
// machine. Goal: each command at most 1.2 x cp (zero pages left as holes cost
// nothing in either). The last lines give each ratio beside the goal (exit
// status 1 when one is missed).
//
//   assemble_bench [ROWS_PER_TABLE]
//
// The image and its store are built once under the build tree and reused.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using kestrav::bench::RunProcess;
using kestrav::bench::TProcessRun;

constexpr double kGoalRatio = 1.2;

// The first line a command prints.
std::string FirstLine(const std::string& command) {
  std::string line;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, p)) line = buf;
    pclose(p);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Best of five runs of a command that writes `output` (removed before each).
TProcessRun Timed(const std::vector<std::string>& argv, const std::string& output) {
  TProcessRun best;
  for (int i = 0; i < 5; ++i) {
    fs::remove(output);
    const TProcessRun r = RunProcess(argv, "/dev/null", "/dev/null");
    if (i == 0 || r.Seconds < best.Seconds) best = r;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::string folder = kestrav::test::BinaryDir() + "/benchdata/assemble_bench_" + std::to_string(rows);
  const std::string kestrav = kestrav::bench::BuiltProgram("kestrav");
  const std::string image = folder + "/disk.img", store = folder + "/store/allmdf";
  setenv("KESTRAV_LOG_ROOT", (folder + "/log").c_str(), 1);
  if (!fs::exists(folder + "/ready")) {
    fs::remove_all(folder);
    fs::create_directories(folder + "/store");
    std::fprintf(stderr, "building %s ...\n", image.c_str());
    const TProcessRun sample = RunProcess(
        {kestrav::bench::BuiltProgram("kestrav-sample"), folder + "/original.mdf", image, std::to_string(rows)},
        "/dev/null", "/dev/null");
    const TProcessRun scan = RunProcess({kestrav, "scan", image, "--store", store}, "/dev/null", "/dev/null");
    if (sample.Status != 0 || scan.Status != 0) {
      std::fprintf(stderr, "cannot build the image (%d) or scan it (%d)\n", sample.Status, scan.Status);
      return 2;
    }
    FILE* ready = std::fopen((folder + "/ready").c_str(), "w");
    if (ready) std::fclose(ready);
  }
  const std::string head = FirstLine("\"" + kestrav + "\" store \"" + store + "\" 2>/dev/null");
  if (head.empty()) {
    std::fprintf(stderr, "the store names no head page file\n");
    return 2;
  }
  RunProcess({"cat", image}, "/dev/null");
  struct TCommand {
    const char* Name;
    std::vector<std::string> Args;
  };
  const std::string out = folder + "/out.mdf", copy = folder + "/copy.mdf";
  const std::vector<TCommand> commands = {
      {"create-mdf", {kestrav, "create-mdf", store, "--head", head, "--out", out, "--manual", "next"}},
      {"combine", {kestrav, "combine", store, "--head", head, "--out", out}},
      {"create-data-file", {kestrav, "create-data-file", store, "--head", head, "--out", out}},
  };
  bool ok = true;
  std::vector<std::string> lines;
  for (const TCommand& c : commands) {
    const TProcessRun run = Timed(c.Args, out);
    const bool wrote = fs::exists(out) && (run.Status == 0 || run.Status == 4);
    const auto bytes = wrote ? static_cast<double>(fs::file_size(out)) : 0.0;
    const TProcessRun cp = Timed({"cp", out, copy}, copy);
    const double ratio = run.Seconds / cp.Seconds;
    const bool met = wrote && cp.Status == 0 && ratio <= kGoalRatio;
    ok = ok && met;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%-16s %7.1f MB  %6.3f s  cp %6.3f s  ratio %5.2f (goal <= %.1f) %s  [cpu %.3f s vs %.3f s: %.2f]%s",
                  c.Name, bytes / 1e6, run.Seconds, cp.Seconds, ratio, kGoalRatio, met ? "ok" : "MISSED",
                  run.CpuSeconds, cp.CpuSeconds, run.CpuSeconds / cp.CpuSeconds, wrote ? "" : "  (no output written)");
    lines.push_back(line);
  }
  fs::remove(out);
  fs::remove(copy);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return ok ? 0 : 1;
}
