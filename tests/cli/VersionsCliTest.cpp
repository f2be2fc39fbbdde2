// The command line on files of SQL Server 2012 and later: the user tables
// on standard output, the version read on standard error; a compressed
// table and a secondary file said to be what they are, with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "cli/CliRun.h"
#include "platform/Messages.h"
#include "support/DiskImages.h"
#include "support/SyntheticDb.h"
#include "support/TestPaths.h"

namespace kestrav::test {
namespace {

// Needs the shared corpus of real database files and skips without it. Standard error is compared
// whole, not searched, so a second line there would fail the test even when the names on standard
// output are right.
TEST(VersionsCliTest, TablesOfA2012FileAndTheVersionSaid) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no ../shared/corpus";
  const std::string dir = TempDir("cli_versions_corpus");
  const CliResult tables =
      RunShell(dir, "\"$K\" tables " + ShellQuote(CorpusDir() + "/706/elennon__RAD_301__MvcMusicStore.mdf"));
  EXPECT_EQ(tables.Status, 0) << tables.Err;
  EXPECT_EQ(tables.Out, "Albums\nArtists\nCarts\nGenres\nOrderDetails\nOrders\n__MigrationHistory\n");
  EXPECT_EQ(tables.Err, msg::NewerVersionRead(706, "SQL Server 2012") + "\n");

  const CliResult rows =
      RunShell(dir, "\"$K\" rows " + ShellQuote(CorpusDir() + "/904/VivianaG25__Query-with-EF-and-LINQ__Books.mdf") +
                        " Authors --all");
  EXPECT_EQ(rows.Status, 0) << rows.Err;
  EXPECT_EQ(rows.Err, msg::NewerVersionRead(904, "SQL Server 2019") + "\n");
  // The cut is made at the line feed, so the carriage return stays: the header row ends in CR LF
  // like the data rows.
  EXPECT_EQ(rows.Out.substr(0, rows.Out.find('\n')), "AuthorID,FirstName,LastName\r");

  const CliResult ndf =
      RunShell(dir, "\"$K\" tables " + ShellQuote(CorpusDir() + "/ndf-unknown/infstka__DB-2c4s__LR4_g1_2.ndf"));
  // The refusal leaves standard output empty, so a script reading the names cannot take a
  // secondary file for a database without tables.
  EXPECT_EQ(ndf.Status, 1);
  EXPECT_EQ(ndf.Out, "");
  EXPECT_EQ(ndf.Err, msg::SecondaryFile(5) + "\n");
}

TEST(VersionsCliTest, ACompressedTableIsSaidToBeOneAndGivesNoRows) {
  const std::string dir = TempDir("cli_versions_compressed");
  SynthTable packed = CountingTable("Packed", 10);
  // Only this table is marked compressed. Its uncompressed neighbour in the same file is read
  // below with status 0, which shows that the refusal belongs to the table and not to the file or
  // its version.
  packed.Compression = 2;
  WriteDatabase(dir + "/c.mdf", OptionsFor("SQL2008", 869), {packed, CountingTable("Plain", 10)});
  const CliResult r = Kestrav(dir, "rows c.mdf Packed --all");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find(msg::CompressedTable("Packed", 2)), std::string::npos) << r.Err;
  const CliResult plain = Kestrav(dir, "rows c.mdf Plain --all");
  EXPECT_EQ(plain.Status, 0) << plain.Err;
  EXPECT_EQ(plain.Err, msg::NewerVersionRead(869, "SQL Server 2017") + "\n");
}

}  // namespace
}  // namespace kestrav::test
