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

#include "assemble/AssemblyFixture.h"
#include "platform/Messages.h"
#include "support/SyntheticDb.h"

namespace kestrav {
namespace {

using namespace test;

struct Result {
  int Status = -1;
  std::string Out, Err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `shell` (with $K the binary) in `dir`; standard output as `shell`
// redirects it, else captured.
Result Shell(const std::string& dir, const std::string& shell) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string cmd = "cd " + ShellQuote(dir) + " && export KESTRAV_LOG_ROOT=" + ShellQuote(dir) +
                          "/.log K=" + ShellQuote(KESTRAV_CLI) + " && { " + shell + " ; } >" + ShellQuote(out) +
                          " 2>" + ShellQuote(err) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  Result r;
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = Slurp(out);
  r.Err = Slurp(err);
  return r;
}

const char kEvilTable[] = "Red\x1b[31mAlert\x07";
const char kEvilColumn[] = "a\x1b]0;title\x07z";

class StdoutCliTest : public AssemblyTest {
 protected:
  void SetUp() override {
    AssemblyTest::SetUp();
    WriteStore(PagesOf(OwnDatabase(), 0, 39), {});
    SynthTable evil;
    evil.Name = kEvilTable;
    evil.Columns = {{"Id", "int"}, {kEvilColumn, "varchar", 20}};
    evil.Rows = {{"1", std::string("x\x1b[2Jy")}, {"2", std::string("plain")}};
    WriteDatabase(Path("evil.mdf"), OptionsFor("SQL2008"), {evil, CountingTable("Big", 20000)});
  }
  Result Run(const std::string& shell) { return Shell(dir_->Path(), shell); }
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
    const Result r = Run(std::string("\"$K\" ") + command + " >/dev/full");
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find(msg::kStdoutWriteFailed), std::string::npos) << r.Err;
  }
  // The same commands into a file succeed: the failure is the full disk's.
  EXPECT_EQ(Run("\"$K\" rows evil.mdf Big --all").Status, 0);
}

TEST_F(StdoutCliTest, AClosedPipeEndsTheCommandQuietly) {
  const Result r = Run("\"$K\" rows evil.mdf Big --all 2>.err | head -c 100 >/dev/null; cat .err >&2");
  EXPECT_EQ(r.Err, "");
  const Result status =
      Run("{ \"$K\" rows evil.mdf Big --all; echo $? >.status; } | head -c 100 >/dev/null; cat .status");
  EXPECT_EQ(status.Out, "1\n");
}

TEST_F(StdoutCliTest, NamesAreEscapedOnATerminalAndKeptInFilesAndCsv) {
  // Into a file, the names as they are.
  const Result file = Run("\"$K\" tables evil.mdf");
  ASSERT_EQ(file.Status, 0) << file.Err;
  EXPECT_NE(file.Out.find(std::string(kEvilTable) + "\n"), std::string::npos);
  // On a terminal, no control character of a name gets through.
  const Result tty = Run("script -qec '\"$K\" tables evil.mdf' /dev/null");
  if (tty.Status != 0 && tty.Out.empty()) GTEST_SKIP() << "no terminal available: " << tty.Err;
  EXPECT_NE(tty.Out.find("Red\\x1b[31mAlert\\x07"), std::string::npos) << tty.Out;
  EXPECT_EQ(tty.Out.find('\x1b'), std::string::npos) << tty.Out;
  EXPECT_EQ(tty.Out.find('\x07'), std::string::npos) << tty.Out;
  // File names of the store folder too.
  { std::ofstream(StoreFolder() + "hmdf\x1b[8m9") << "x"; }
  const Result store = Run("script -qec '\"$K\" store store/allmdf' /dev/null");
  EXPECT_NE(store.Out.find("hmdf\\x1b[8m9"), std::string::npos) << store.Out;
  EXPECT_EQ(store.Out.find('\x1b'), std::string::npos) << store.Out;
  // CSV keeps them, quoted.
  const Result csv = Run("\"$K\" rows evil.mdf " + ShellQuote(kEvilTable));
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out, std::string("Id,\"") + kEvilColumn + "\"\r\n1,\"x\x1b[2Jy\"\r\n2,plain\r\n");
}

}  // namespace
}  // namespace kestrav
