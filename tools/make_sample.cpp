// Builds the demo's sample: a synthetic SQL Server 2008 database of a few
// tables, and a FAT32 partition image on which it was copied in several
// fragments and then deleted.
//   kestrav-sample DB IMAGE [ROWS_PER_TABLE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/DiskImages.h"
#include "support/SyntheticDb.h"

using namespace kestrav::test;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrav-sample DB IMAGE [ROWS_PER_TABLE]\n");
    return 2;
  }
  std::string db = argv[1], image = argv[2];
  int rows = argc > 3 ? std::atoi(argv[3]) : 1000;
  SynthOptions options = OptionsFor("SQL2008", 661);
  options.DatabaseName = "Shop";
  options.PhysicalName = "D:\\SQLData\\Shop.mdf";
  SynthDatabase built = WriteDatabase(db, options, DemoTables("SQL2008", rows));
  if (built.PageCount == 0) {
    std::fprintf(stderr, "kestrav-sample: cannot write %s\n", db.c_str());
    return 1;
  }
  // 300 MiB, or room for a larger database and its fragments' holes.
  const long long dbMiB = static_cast<long long>(built.PageCount) * 8192 / (1024 * 1024);
  const int imageMiB = static_cast<int>(std::max(300LL, dbMiB + dbMiB / 4 + 64));
  if (!MakeFat32Image(image, imageMiB, 8) || !FatCopyInFragmented(image, db, "SHOP.MDF", 3, 80) ||
      !FatDelete(image, "SHOP.MDF")) {
    std::fprintf(stderr, "kestrav-sample: cannot build the FAT32 image %s\n", image.c_str());
    return 1;
  }
  std::printf("sample database %s (%d pages), copied in fragments onto %s and deleted\n",
              db.c_str(), built.PageCount, image.c_str());
  return 0;
}
