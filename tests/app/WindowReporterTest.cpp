// The window as an engine's reporter: where lines, messages, questions and
// progress go.
#include "app/WindowReporter.h"

#include <gtest/gtest.h>

namespace kestrav {
namespace {

struct WindowReporterTest : ::testing::Test {
  ScriptedHost Host;
  Tfrmfindmdffile Form{Host, [](std::vector<std::string>&) { return false; }};
};

TEST_F(WindowReporterTest, LinesGoToTheMemoAndTheRestThroughTheHost) {
  TWindowReporter memo3(Form, &Form.Memo3), none(Form, nullptr);
  memo3.Line("a");
  none.Line("b");
  EXPECT_EQ(Form.Memo3.Lines(), std::vector<std::string>{"a"});
  EXPECT_TRUE(Form.Memo1.Lines().empty());
  memo3.Message("m");
  Host.YesNoAnswers.push_back(false);
  EXPECT_FALSE(memo3.AskYesNo("c", "q"));
  // An assembly command's output is asked before the engine runs: the
  // save dialog proposes the recorded name's safe base name, and asked
  // before it returned an existing file.
  Form.edtfilename.SetText("D:\\Data\\Sh:op.mdf");
  Host.SaveAnswers.push_back(std::string("/out"));
  const std::optional<TOutputTarget> output = Form.AskOutput("t");
  ASSERT_TRUE(output);
  EXPECT_EQ(output->Path, "/out");
  EXPECT_TRUE(output->ReplaceExisting);
  ASSERT_EQ(Host.Shown.size(), 3u);
  EXPECT_EQ(Host.Shown[0].Kind, "message");
  EXPECT_EQ(Host.Shown[2].Caption, "t");
  EXPECT_EQ(Host.Shown[2].Text, "Sh_op.mdf");
  EXPECT_FALSE(Form.AskOutput("t"));  // cancelled
  memo3.Percent(42);
  EXPECT_EQ(Form.Gauge.Progress(), 42);
  memo3.SectorCount(123456);
  EXPECT_EQ(Form.Edit1.Text(), "123456");
  Form.Button2.SetEnabled(true);
  memo3.ScanBegins();
  EXPECT_FALSE(Form.Button2.Enabled());
}

// The sector field counts up in place; any step, carries included.
TEST_F(WindowReporterTest, TheSectorFieldShowsEverySectorReached) {
  TWindowReporter reporter(Form, &Form.Memo1);
  for (std::int64_t s : {std::int64_t{0}, std::int64_t{8}, std::int64_t{9}, std::int64_t{10}, std::int64_t{99},
                         std::int64_t{1000}, std::int64_t{999999999999}, std::int64_t{1000000000007},
                         std::int64_t{5}}) {
    reporter.SectorReached(s);
    EXPECT_EQ(Form.edtsec.Text(), std::to_string(s));
  }
}

}  // namespace
}  // namespace kestrav
