// kestrav --version: one line with the version the build declares, the day
// of the build and the system it was built for.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/CliRun.h"

namespace kestrav::test {
namespace {

TEST(ProgramVersion, PrintsVersionBuildDayAndTarget) {
  const ScratchDir scratch("cli_version");
  const std::string dir = scratch.Path();
  for (const char* option : {"--version", "-V"}) {
    const CliResult r = Kestrav(dir, option);
    EXPECT_EQ(r.Status, 0) << option;
    EXPECT_EQ(r.Err, "") << option;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.Out, m, std::regex(R"(kestrav (\S+) \(built (\d{4})-(\d\d)-(\d\d), (\S+)\)\n)")))
        << r.Out;
    EXPECT_EQ(m[1].str(), KESTRAV_PROJECT_VERSION);
    EXPECT_GE(std::stoi(m[2].str()), 2024);
    EXPECT_GE(std::stoi(m[3].str()), 1);
    EXPECT_LE(std::stoi(m[3].str()), 12);
    EXPECT_EQ(m[5].str().find("linux"), m[5].str().size() - 5) << m[5].str();
  }
  // The usage text names the option.
  EXPECT_NE(Kestrav(dir, "--help").Out.find("kestrav --version"), std::string::npos);
}

}  // namespace
}  // namespace kestrav::test
