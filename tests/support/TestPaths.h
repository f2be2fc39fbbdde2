// Where tests find the repository, the build tree and the real-data corpus.
#pragma once

#include <string>

namespace kestrav::test {

std::string SourceDir();
std::string BinaryDir();
// ../shared/corpus relative to the repository root, or "" when absent.
std::string CorpusDir();
// A fresh empty folder under the build tree for one test (unique per process).
std::string TempDir(const std::string& name);

}  // namespace kestrav::test

// Skips the current test when the corpus is absent.
#define KESTRAV_REQUIRE_CORPUS()                                              \
  do {                                                                         \
    if (::kestrav::test::CorpusDir().empty()) GTEST_SKIP() << "no ../shared/corpus"; \
  } while (0)
