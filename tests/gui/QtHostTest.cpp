// The Qt host's modal dialogs, answered by a timer while they run.
#include "gui/QtHost.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/Form.h"
#include "gui/MainWindow.h"
#include "platform/Messages.h"
#include "platform/Translations.h"
#include "support/TestPaths.h"

namespace kestrav {
namespace {

// Runs answer on the next modal widget once it is up.
void WhenModal(std::function<void(QWidget*)> answer) {
  // The modal call that follows blocks its caller in a nested event loop, so the answer has to
  // come from a timer armed before that call. The timer has no parent: it stays alive until its
  // own handler releases it.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // The timer stops before the answer runs, so each WhenModal answers one dialog only and the
      // next dialog needs a new call. It is released with deleteLater because this code still runs
      // inside the timer's own signal, where a plain delete would destroy the lambda being
      // executed.
      timer->stop();
      timer->deleteLater();
      answer(w);
    }
  });
  timer->start();
}

TEST(QtHostTest, MessageBoxShowsCaptionAndLines) {
  QtHost host;
  QString title, text;
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // The call returns only once the box is closed, so title and text are filled before they are
  // compared.
  host.MessageBox("提示", "提示\r1\\a\r2\\b");
  EXPECT_EQ(title, QString::fromUtf8("提示"));
  EXPECT_EQ(text, QString::fromUtf8("提示\n1\\a\n2\\b"));
}

TEST(QtHostTest, YesNoBoxGivesTheAnswer) {
  QtHost host;
  for (auto [button, expected] : {std::pair{QMessageBox::Yes, true}, {QMessageBox::No, false}}) {
    WhenModal([button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      box->button(button)->click();
    });
    EXPECT_EQ(host.AskYesNo("选择", "继续?"), expected);
  }
}

TEST(QtHostTest, InputDialogGivesTheTextOrNothing) {
  QtHost host;
  QString shownDefault;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    shownDefault = dialog->textValue();
    dialog->setTextValue(QStringLiteral("17"));
    dialog->accept();
  });
  // The field starts at "0" and the answer types "17", so getting "17" back shows that the edited
  // text is returned, not the default.
  EXPECT_EQ(host.InputQuery("页号", "输入页号", "0"), std::optional<std::string>("17"));
  EXPECT_EQ(shownDefault, QStringLiteral("0"));
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(host.InputQuery("页号", "输入页号", "0"), std::nullopt);
}

TEST(QtHostTest, SaveDialogProposesTheName) {
  QtHost host;
  const std::string proposed = test::TempDir("gui_save") + "/store.frg";
  QString title;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    // QFileDialog makes accept protected, while QDialog has it public. The call goes through the
    // base class and, being virtual, still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  // The answer accepts without touching the name, so the path can only come back if the dialog was
  // opened with it filled in.
  EXPECT_EQ(host.SaveDialog("保存碎片文件", proposed), std::optional<std::string>(proposed));
  EXPECT_EQ(title, QString::fromUtf8("保存碎片文件"));
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(host.OpenDialog("打开", proposed), std::nullopt);
}

TEST(QtHostTest, ProcessMessagesBringsTheWindowUpToDate) {
  QtHost host;
  Tfrmfindmdffile form(host, [](std::vector<std::string>&) { return false; });
  MainWindow window(form);
  form.Memo1.Add("扫描开始");
  auto* memo = qobject_cast<QPlainTextEdit*>(window.WidgetOf("Memo1"));
  ASSERT_NE(memo, nullptr);
  // Adding a line changes the form's memo only; the widget gets it at the next ProcessMessages.
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  host.ProcessMessages();
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("扫描开始"));
}

TEST(QtHostTest, ProcessMessagesRunsTheEventLoopRarely) {
  QtHost host;
  for (int i = 0; i < 200000; ++i) host.ProcessMessages();
  // Fewer than 1000 runs for 200000 calls means less than one run per 200 calls, yet at least one
  // must happen.
  EXPECT_GE(host.EventLoopRuns(), 1u);
  EXPECT_LT(host.EventLoopRuns(), 1000u);
}

// With the English locale, questions, messages and dialog titles show their
// English forms; values (a path) stay as they are.
TEST(QtHostTest, TheEnglishLocaleShowsEnglishQuestionsAndMessages) {
  QtHost host;
  SetLanguage(TLanguage::English);
  QString title, text;
  // Serves both kinds of box and overwrites title and text each time, so they hold what the latest
  // box showed.
  auto read = [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    // A question has more than one button and is answered No, which is why AskYesNo is expected to
    // give false; a plain message has only OK.
    box->button(box->buttons().size() > 1 ? QMessageBox::No : QMessageBox::Ok)->click();
  };
  WhenModal(read);
  EXPECT_FALSE(host.AskYesNo(msg::kSourceKindCaption, msg::kSourceKindQuestion));
  EXPECT_EQ(title, "Choose the kind of source");
  EXPECT_EQ(text, "Is this image file the image of one partition? Yes: a partition image. No: an image of a whole disk.");
  WhenModal(read);
  EXPECT_FALSE(host.AskYesNo(msg::kSourceKindCaption, msg::kBrowseSourceQuestion));
  EXPECT_TRUE(text.startsWith("Browse the fragment store directly?")) << text.toStdString();
  WhenModal(read);
  host.MessageBox(msg::kTipsCaption, msg::kTips);
  EXPECT_EQ(title, "Tips");
  EXPECT_TRUE(text.startsWith("Tips\n1\\The program scans")) << text.toStdString();
  WhenModal(read);
  // The fixed text is translated although a path is joined to it, and the Chinese folder name
  // inside the path stays.
  host.ShowMessage(msg::kWriteFailed + std::string("/mnt/备份/allmdf"));
  EXPECT_EQ(text, QString::fromUtf8("error, cannot write the file: /mnt/备份/allmdf"));
  WhenModal([&](QWidget* w) {
    title = w->windowTitle();
    qobject_cast<QDialog*>(w)->reject();
  });
  EXPECT_EQ(host.SaveDialog(msg::kScanSaveTitle, "allmdf"), std::nullopt);
  EXPECT_EQ(title, "Save the MDF fragments (make sure there is enough space)");
  // The language outlives this test's host, so it is set back for the tests that run later in the
  // same process. The same host then shows Chinese again, so the language is looked up when a text
  // is shown.
  SetLanguage(TLanguage::Chinese);
  WhenModal(read);
  host.ShowMessage(msg::kScanDone);
  EXPECT_EQ(text, QString::fromUtf8("扫描完成"));
}

TEST(QtHostTest, CarriageReturnsBreakLines) {
  // A lone carriage return and a CR LF pair each give one line break, so the pair leaves no blank
  // line.
  EXPECT_EQ(ToDisplayText("提示\r1\\a\r\n2"), QString::fromUtf8("提示\n1\\a\n2"));
}

}  // namespace
}  // namespace kestrav
