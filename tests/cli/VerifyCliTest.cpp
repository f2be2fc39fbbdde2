// kestrav verify: a sound file exits 0; a file with a page of another
// owner or a zeroed allocated page exits 5 and names the page.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/CliRun.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(VerifyCliTest, SoundSuspectAndMissing) {
  const std::string dir = TempDir("verify_cli");
  auto options = OptionsFor("SQL2008");
  options.Protection = SynthProtection::Checksum;
  const SynthDatabase db = BuildSynthDatabase(options, {CountingTable("Numbers", 3000, 40)});
  WriteBytes(dir + "/sound.mdf", db.Bytes);
  const CliResult sound = Kestrav(dir, "verify sound.mdf");
  EXPECT_EQ(sound.Status, 0) << sound.Out << sound.Err;
  EXPECT_NE(sound.Out.find("suspect\t0\n"), std::string::npos) << sound.Out;
  EXPECT_NE(sound.Out.find("missing\t0\n"), std::string::npos) << sound.Out;

  // The boot page (9) zeroed: allocated, so missing.
  std::vector<std::uint8_t> zeroed = db.Bytes;
  std::fill(zeroed.begin() + 9 * 8192, zeroed.begin() + 10 * 8192, 0);
  WriteBytes(dir + "/zeroed.mdf", zeroed);
  const CliResult missing = Kestrav(dir, "verify zeroed.mdf");
  EXPECT_EQ(missing.Status, 5) << missing.Out;
  EXPECT_NE(missing.Out.find("\n9\tmissing\t"), std::string::npos) << missing.Out;

  // A data page of the table moved one place on: the page number disagrees.
  const SynthTableInfo* numbers = db.Find("Numbers");
  ASSERT_NE(numbers, nullptr);
  ASSERT_GE(numbers->DataPages.size(), 2u);
  const std::int64_t at = numbers->DataPages[0], from = numbers->DataPages[1];
  std::vector<std::uint8_t> moved = db.Bytes;
  std::copy(db.Bytes.begin() + from * 8192, db.Bytes.begin() + (from + 1) * 8192, moved.begin() + at * 8192);
  WriteBytes(dir + "/moved.mdf", moved);
  const CliResult suspect = Kestrav(dir, "verify moved.mdf");
  EXPECT_EQ(suspect.Status, 5) << suspect.Out;
  EXPECT_NE(suspect.Out.find("\n" + std::to_string(at) + "\tsuspect\tpage number"), std::string::npos) << suspect.Out;
  EXPECT_NE(suspect.Out.find("tables affected\tNumbers"), std::string::npos) << suspect.Out;

  EXPECT_EQ(Kestrav(dir, "verify").Status, 2);
  EXPECT_EQ(Kestrav(dir, "verify absent.mdf").Status, 2);
}

}  // namespace
}  // namespace kestrav::test
