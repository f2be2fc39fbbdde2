// The disk scan over a 1 GiB FAT32 image held in the page cache, in the
// format/ghost mode (every sector probed), against `cat image > /dev/null`.
// Both are whole processes: the scan runs in a fresh process of this
// executable (--scan-child), so its peak resident size is the scan's own
// memory and nothing of the image builder's.
//
//   scan_bench [--keep] [benchmark flags]
//
// The image is built once under the build tree (mkfs.vfat, then the data
// area filled with pseudo-random sectors and four copies of a synthetic
// database of about 1,000 pages) and reused by later runs. Limits: scan time
// at most 1.5 x the time of cat, peak resident size at most 64 MiB; the last
// lines report both figures and whether they hold (exit status 1 if not);
// the best of five runs counts. Time is wall time; the user + system time
// of both processes is reported beside it, as it varies less on a busy
// machine.
//
// Then the dense case: `kestrav scan IMAGE --store ... --format-mode` over a
// second 1 GiB image of which 60 % are database pages (copies of a 10 MB
// synthetic database with a few random sectors between them), against
// `cat` reading the image plus `cat` writing the pages found (the store's
// page files) into one file; goal at most 1.1 x their sum, best of three.
//
// Last, the first image scanned as a whole disk on its cluster grid and
// with every sector probed (--all-sectors, as a disk whose table is wiped),
// each against cat: reported, no limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "app/Form.h"
#include "app/UiHost.h"
#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"
#include "volume/Drives.h"
#include "volume/Volume.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrav::test::RunCommand;

constexpr int kImageMiB = 1024;
constexpr double kMaxTimeRatio = 1.5;
constexpr long kMaxRssKiB = 64 * 1024;

std::string DataFolder() { return kestrav::test::BinaryDir() + "/benchdata"; }
std::string ImagePath() { return DataFolder() + "/scan_bench_1g.img"; }
std::string ReadyMarker() { return ImagePath() + ".ready"; }
std::string StoreFolder() { return DataFolder() + "/scan_bench_store/"; }

// xorshift64*: cheap pseudo-random sectors.
struct Random {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
};

bool BuildImage() {
  if (fs::exists(ReadyMarker()) && fs::exists(ImagePath()) &&
      fs::file_size(ImagePath()) == static_cast<std::uintmax_t>(kImageMiB) << 20)
    return true;
  fs::create_directories(DataFolder());
  std::fprintf(stderr, "building %s ...\n", ImagePath().c_str());
  if (!kestrav::test::MakeFat32Image(ImagePath(), kImageMiB, 8)) return false;
  const std::int64_t dataStart = kestrav::test::Fat32ClusterSector(ImagePath(), 2);
  const std::int64_t total = (std::int64_t{kImageMiB} << 20) / 512;
  if (dataStart <= 0) return false;

  auto db = kestrav::test::BuildDatabase(kestrav::test::OptionsFor("SQL2008"),
                                         kestrav::test::DemoTables("SQL2008", 3000));
  const std::int64_t dbSectors = static_cast<std::int64_t>(db.size()) / 512;
  // Cluster-aligned places of the database copies.
  std::vector<std::int64_t> places;
  for (int k = 1; k <= 4; ++k) places.push_back((dataStart + total * k / 5) / 8 * 8);

  std::fstream out(ImagePath(), std::ios::in | std::ios::out | std::ios::binary);
  if (!out) return false;
  out.seekp(dataStart * 512);
  Random rnd;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::int64_t s = dataStart; s < total;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()) / 512, total - s);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t sector = s + i;
      std::uint8_t* p = chunk.data() + i * 512;
      bool inDb = false;
      for (std::int64_t at : places)
        if (sector >= at && sector < at + dbSectors) {
          std::memcpy(p, db.data() + (sector - at) * 512, 512);
          inDb = true;
        }
      if (!inDb)
        for (int w = 0; w < 64; ++w) {
          const std::uint64_t v = rnd.Next();
          std::memcpy(p + 8 * w, &v, 8);
        }
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), n * 512);
    s += n;
  }
  out.close();
  if (!out) return false;
  std::ofstream(ReadyMarker()) << "ok\n";
  return true;
}

// ---- The scan process ----

int ScanChild(const std::string& image, const std::string& storeFolder) {
  fs::create_directories(storeFolder);
  kestrav::ScriptedHost host;
  kestrav::Tfrmfindmdffile form(host, [](std::vector<std::string>& out) {
    out.clear();
    return true;
  });
  form.RadioButton2.SetChecked(true);  // format/ghost: every sector
  form.CheckBox2.SetChecked(false);
  form.ComboBox1.SetItemIndex(static_cast<int>(form.ComboBox1.Items().size()) - 1);
  host.OpenAnswers.push_back(image);
  host.YesNoAnswers.push_back(true);  // a partition image
  form.Run(&kestrav::Tfrmfindmdffile::ComboBox1Select);
  host.SaveAnswers.push_back(storeFolder + "allmdf");
  form.Run(&kestrav::Tfrmfindmdffile::Button2Click);
  const auto& memo = form.Memo1.Lines();
  const bool done = std::find(memo.begin(), memo.end(), "扫描完成") != memo.end();
  std::fprintf(stderr, "scan: %zu sectors examined, %zu head page files, %s\n",
               host.ProcessMessagesCalls, form.Store.HeadPageFiles.size(), done ? "done" : "NOT DONE");
  return done ? 0 : 1;
}

// ---- Timing whole processes ----

using kestrav::bench::RunProcess;
using ProcessRun = kestrav::bench::TProcessRun;

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

double bestCat = 1e9, bestScan = 1e9, bestCatCpu = 1e9, bestScanCpu = 1e9;
long scanRss = 0;
bool scanFailed = false;

void BM_CatImage(benchmark::State& state) {
  for (auto _ : state) {
    const ProcessRun r = RunProcess({"cat", ImagePath()}, "/dev/null");
    if (r.Status != 0) state.SkipWithError("cat failed");
    state.SetIterationTime(r.Seconds);
    bestCat = std::min(bestCat, r.Seconds);
    bestCatCpu = std::min(bestCatCpu, r.CpuSeconds);
  }
  state.SetBytesProcessed(state.iterations() * (std::int64_t{kImageMiB} << 20));
}

void BM_ScanFormatMode(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(StoreFolder());
    fs::create_directories(StoreFolder());
    const ProcessRun r = RunProcess({SelfPath(), "--scan-child", ImagePath(), StoreFolder()}, nullptr);
    if (r.Status != 0) {
      scanFailed = true;
      state.SkipWithError("scan failed");
    }
    state.SetIterationTime(r.Seconds);
    bestScan = std::min(bestScan, r.Seconds);
    bestScanCpu = std::min(bestScanCpu, r.CpuSeconds);
    scanRss = std::max(scanRss, r.MaxRssKiB);
  }
  state.counters["max_rss_MiB"] = static_cast<double>(scanRss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * (std::int64_t{kImageMiB} << 20));
}

// ---- The dense image ----

std::string DenseImagePath() { return DataFolder() + "/scan_bench_dense_1g.img"; }
std::string DenseStoreFolder() { return DataFolder() + "/scan_bench_dense_store/"; }
constexpr double kDenseGoal = 1.1;
constexpr double kDenseShare = 0.6;  // of the image's sectors are database pages

bool BuildDenseImage() {
  const std::string ready = DenseImagePath() + ".ready";
  if (fs::exists(ready) && fs::exists(DenseImagePath())) return true;
  fs::create_directories(DataFolder());
  std::fprintf(stderr, "building %s ...\n", DenseImagePath().c_str());
  if (!kestrav::test::MakeFat32Image(DenseImagePath(), kImageMiB, 8)) return false;
  const std::int64_t dataStart = kestrav::test::Fat32ClusterSector(DenseImagePath(), 2);
  const std::int64_t total = (std::int64_t{kImageMiB} << 20) / 512;
  if (dataStart <= 0) return false;
  const auto db = kestrav::test::BuildDatabase(kestrav::test::OptionsFor("SQL2008"),
                                               kestrav::test::DemoTables("SQL2008", 20000));
  const auto dbSectors = static_cast<std::int64_t>(db.size()) / 512;
  // Copies spread evenly, each followed by random sectors, cluster-aligned.
  const auto copies = static_cast<std::int64_t>(kDenseShare * static_cast<double>(total - dataStart) /
                                                static_cast<double>(dbSectors));
  const std::int64_t stride = (total - dataStart) / copies / 8 * 8;
  std::fstream out(DenseImagePath(), std::ios::in | std::ios::out | std::ios::binary);
  if (!out) return false;
  Random rnd;
  std::vector<std::uint8_t> noise(static_cast<std::size_t>(stride - dbSectors) * 512 + 512);
  for (std::int64_t k = 0; k < copies; ++k) {
    const std::int64_t at = dataStart + k * stride;
    out.seekp(at * 512);
    out.write(reinterpret_cast<const char*>(db.data()), static_cast<std::streamsize>(db.size()));
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
      const std::uint64_t v = rnd.Next();
      std::memcpy(noise.data() + i, &v, 8);
    }
    const std::int64_t gap = std::min<std::int64_t>(stride - dbSectors, total - at - dbSectors);
    if (gap > 0) out.write(reinterpret_cast<const char*>(noise.data()), gap * 512);
  }
  out.close();
  if (!out) return false;
  std::ofstream(ready) << "ok\n";
  return true;
}

// The scan of the dense image against cat reading it plus cat writing the
// pages found; false when the goal is missed.
bool MeasureDenseScan() {
  if (!kestrav::bench::InChild(BuildDenseImage)) {
    std::printf("dense image: cannot build it\n");
    return false;
  }
  const std::string kestrav = kestrav::bench::BuiltProgram("kestrav");
  const std::string copyPath = DataFolder() + "/scan_bench_pages_copy";
  RunProcess({"cat", DenseImagePath()}, "/dev/null");
  double bestRead = 1e9, bestWrite = 1e9, bestDense = 1e9;
  long rss = 0;
  std::uintmax_t pageBytes = 0;
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(DenseStoreFolder());
    fs::create_directories(DenseStoreFolder());
    const ProcessRun read = RunProcess({"cat", DenseImagePath()}, "/dev/null");
    const ProcessRun scan = RunProcess(
        {kestrav, "scan", DenseImagePath(), "--store", DenseStoreFolder() + "allmdf", "--format-mode"}, "/dev/null");
    // The page files the scan wrote, written once more by cat.
    std::vector<std::string> cat{"cat"};
    pageBytes = 0;
    for (const auto& e : fs::directory_iterator(DenseStoreFolder())) {
      const std::string name = e.path().filename().string();
      if (name == "allmdf" || name.rfind("hmdf", 0) == 0) {
        cat.push_back(e.path().string());
        pageBytes += e.file_size();
      }
    }
    fs::remove(copyPath);
    { std::ofstream touch(copyPath); }
    const ProcessRun write = RunProcess(cat, copyPath.c_str());
    failed = failed || scan.Status != 0 || read.Status != 0 || write.Status != 0;
    bestRead = std::min(bestRead, read.Seconds);
    bestWrite = std::min(bestWrite, write.Seconds);
    bestDense = std::min(bestDense, scan.Seconds);
    rss = std::max(rss, scan.MaxRssKiB);
  }
  fs::remove(copyPath);
  fs::remove_all(DenseStoreFolder());
  const double ratio = bestDense / (bestRead + bestWrite);
  const bool ok = !failed && ratio <= kDenseGoal;
  std::printf("dense image %d MiB, %.0f MB of pages found: cat read %.3f s + cat write %.3f s, scan %.3f s, "
              "ratio %.2f (goal <= %.1f) %s; peak %.1f MiB\n",
              kImageMiB, static_cast<double>(pageBytes) / 1e6, bestRead, bestWrite, bestDense, ratio, kDenseGoal,
              ok ? "ok" : "MISSED", rss / 1024.0);
  return ok;
}

// ---- A whole disk: grids against every sector ----

// The 1 GiB image read as a whole disk (its sector 0 is the FAT32 boot
// sector, so the disk is one file system probed on its 8-sector cluster
// grid from the data area), then with --all-sectors (every sector, as a
// disk without a readable table is probed), each against cat; best of
// three. Reported, no limit: the cost of probing every sector.
void MeasureWholeDisk() {
  const std::string kestrav = kestrav::bench::BuiltProgram("kestrav");
  RunProcess({"cat", ImagePath()}, "/dev/null");
  double bestRead = 1e9, bestGrid = 1e9, bestEvery = 1e9;
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    const ProcessRun read = RunProcess({"cat", ImagePath()}, "/dev/null");
    bestRead = std::min(bestRead, read.Seconds);
    for (const bool every : {false, true}) {
      fs::remove_all(StoreFolder());
      fs::create_directories(StoreFolder());
      std::vector<std::string> args{kestrav, "scan", ImagePath(), "--store", StoreFolder() + "allmdf", "--whole-disk"};
      if (every) args.push_back("--all-sectors");
      const ProcessRun scan = RunProcess(args, "/dev/null");
      failed = failed || scan.Status != 0;
      (every ? bestEvery : bestGrid) = std::min(every ? bestEvery : bestGrid, scan.Seconds);
    }
  }
  fs::remove_all(StoreFolder());
  std::printf("whole disk %d MiB: cat %.3f s, cluster grid %.3f s (%.2f x cat), every sector %.3f s (%.2f x cat)%s\n",
              kImageMiB, bestRead, bestGrid, bestGrid / bestRead, bestEvery, bestEvery / bestRead,
              failed ? " FAILED" : "");
}

BENCHMARK(BM_CatImage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFormatMode)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--scan-child") return ScanChild(argv[2], argv[3]);
  bool keep = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") keep = true;
    else rest.push_back(argv[i]);
  }
  if (!kestrav::test::HaveTools({"mkfs.vfat", "cat"}) || !kestrav::bench::InChild(BuildImage)) {
    std::fprintf(stderr, "cannot build the image\n");
    return 2;
  }
  // Bring the image into the page cache.
  RunProcess({"cat", ImagePath()}, "/dev/null");
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!keep) fs::remove_all(StoreFolder());

  const double ratio = bestScan / bestCat;
  const bool timeOk = ratio <= kMaxTimeRatio;
  const bool memoryOk = scanRss <= kMaxRssKiB;
  std::printf("image %d MiB: cat %.3f s, scan %.3f s, ratio %.2f (limit %.1f) %s\n", kImageMiB, bestCat,
              bestScan, ratio, kMaxTimeRatio, timeOk ? "ok" : "EXCEEDED");
  std::printf("cpu time (user + system): cat %.3f s, scan %.3f s, ratio %.2f\n", bestCatCpu, bestScanCpu,
              bestScanCpu / bestCatCpu);
  std::printf("scan peak resident size %.1f MiB (limit 64 MiB) %s\n", scanRss / 1024.0,
              memoryOk ? "ok" : "EXCEEDED");
  const bool denseOk = MeasureDenseScan();
  MeasureWholeDisk();
  return timeOk && memoryOk && !scanFailed && denseOk ? 0 : 1;
}
