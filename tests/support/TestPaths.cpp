#include "support/TestPaths.h"

#include <unistd.h>

#include <filesystem>

namespace kestrav::test {

std::string SourceDir() { return KESTRAV_SOURCE_DIR; }
std::string BinaryDir() { return KESTRAV_BINARY_DIR; }

std::string CorpusDir() {
  std::filesystem::path p = std::filesystem::path(SourceDir()) / ".." / "shared" / "corpus";
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return std::filesystem::canonical(p, ec).string();
  return std::string();
}

std::string TempDir(const std::string& name) {
  // ctest runs tests of one executable in parallel processes: the process id
  // keeps their folders apart.
  std::filesystem::path p = std::filesystem::path(BinaryDir()) / "testtmp" /
                            (name + "-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  std::filesystem::create_directories(p, ec);
  return p.string();
}

}  // namespace kestrav::test
