// Standard output of the printing commands: a failed write ends the
// command with a message and status 1, a closed pipe ends it quietly; names
// read from disk reach a terminal with their control characters escaped,
// and CSV keeps them, quoted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/CliRun.h"
#include "assemble/AssemblyFixture.h"
#include "platform/Messages.h"
#include "support/SyntheticDb.h"

namespace kestrav {
namespace {

using namespace test;

const char kEvilTable[] = "Red\x1b[31mAlert\x07";
const char kEvilColumn[] = "a\x1b]0;title\x07z";

class StdoutCliTest : public AssemblyStoreTest {
 protected:
  void SetUp() override {
    AssemblyStoreTest::SetUp();
    WriteStore(PagesOf(OwnDatabase(), 0, 39), {});
    SynthTable evil;
    evil.Name = kEvilTable;
    evil.Columns = {{"Id", "int"}, {kEvilColumn, "varchar", 20}};
    evil.Rows = {{"1", std::string("x\x1b[2Jy")}, {"2", std::string("plain")}};
    WriteDatabase(Path("evil.mdf"), OptionsFor("SQL2008"), {evil, CountingTable("Big", 20000)});
  }
  CliResult Run(const std::string& shell) { return RunShell(dir_->Path(), shell); }
};

TEST_F(StdoutCliTest, AFullDiskEndsEveryPrintingCommandWithAMessage) {
  const std::string evil = ShellQuote(kEvilTable);
  const char* commands[] = {
      "--help",
      "store --help",
      "store store/allmdf",
      "check store/allmdf --head hmdf800",
      "tables evil.mdf",
      "tables --store store/allmdf --head hmdf800",
      "rows evil.mdf Big --all",
      "rows evil.mdf Big",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const CliResult r = Run(std::string("\"$K\" ") + command + " >/dev/full");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(msg::kStdoutWriteFailed), std::string::npos) << r.Err;
  }
  // The same commands into a file succeed: the failure is the full disk's.
  EXPECT_EQ(Run("\"$K\" rows evil.mdf Big --all").Status, 0);
}

TEST_F(StdoutCliTest, AClosedPipeEndsTheCommandQuietly) {
  const CliResult r = Run("\"$K\" rows evil.mdf Big --all 2>.err | head -c 100 >/dev/null; cat .err >&2");
  EXPECT_EQ(r.Err, "");
  const CliResult status =
      Run("{ \"$K\" rows evil.mdf Big --all; echo $? >.status; } | head -c 100 >/dev/null; cat .status");
  EXPECT_EQ(status.Out, "1\n");
}

TEST_F(StdoutCliTest, NamesAreEscapedOnATerminalAndKeptInFilesAndCsv) {
  // Into a file, the names as they are.
  const CliResult file = Run("\"$K\" tables evil.mdf");
  ASSERT_EQ(file.Status, 0) << file.Err;
  EXPECT_NE(file.Out.find(std::string(kEvilTable) + "\n"), std::string::npos);
  // On a terminal, no control character of a name gets through.
  const CliResult tty = Run("script -qec '\"$K\" tables evil.mdf' /dev/null");
  if (tty.Status != 0 && tty.Out.empty()) GTEST_SKIP() << "no terminal available: " << tty.Err;
  EXPECT_NE(tty.Out.find("Red\\x1b[31mAlert\\x07"), std::string::npos) << tty.Out;
  EXPECT_EQ(tty.Out.find('\x1b'), std::string::npos) << tty.Out;
  EXPECT_EQ(tty.Out.find('\x07'), std::string::npos) << tty.Out;
  // File names of the store folder too.
  { std::ofstream(StoreFolder() + "hmdf\x1b[8m9") << "x"; }
  const CliResult store = Run("script -qec '\"$K\" store store/allmdf' /dev/null");
  EXPECT_NE(store.Out.find("hmdf\\x1b[8m9"), std::string::npos) << store.Out;
  EXPECT_EQ(store.Out.find('\x1b'), std::string::npos) << store.Out;
  // CSV keeps them, quoted.
  const CliResult csv = Run("\"$K\" rows evil.mdf " + ShellQuote(kEvilTable));
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out, std::string("Id,\"") + kEvilColumn + "\"\r\n1,\"x\x1b[2Jy\"\r\n2,plain\r\n");
}

// Every ASCII byte at every place of a field of up to 17 bytes: quoted
// exactly when the field holds a comma, a quote, a control byte or DEL
// (the writer tests eight bytes at a time).
TEST_F(StdoutCliTest, CsvFieldsAreQuotedExactlyWhenTheyMustBe) {
  SynthTable t;
  t.Name = "Bytes";
  t.Columns = {{"Id", "int"}, {"V", "varchar", 40}};
  std::string expected = "Id,V\r\n";
  int id = 0;
  for (int b = 1; b < 0x80; ++b)
    for (std::size_t at : {0u, 3u, 7u, 8u, 12u, 16u}) {
      std::string v(17, 'x');
      v[at] = static_cast<char>(b);
      t.Rows.push_back({std::to_string(++id), v});
      const bool quoted = b < 0x20 || b == ',' || b == '"' || b == 0x7f;
      std::string field = v;
      if (quoted) {
        field = "\"";
        for (char c : v) field += c == '"' ? std::string("\"\"") : std::string(1, c);
        field += "\"";
      }
      expected += std::to_string(id) + "," + field + "\r\n";
    }
  WriteDatabase(Path("bytes.mdf"), OptionsFor("SQL2008"), {t});
  const CliResult csv = Run("\"$K\" rows bytes.mdf Bytes --all");
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out, expected);
}

}  // namespace
}  // namespace kestrav
