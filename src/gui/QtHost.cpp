/*
 * Gives the program its message boxes, input and file dialogs, and a way to keep the window alive
 * during long commands. Texts of the program are translated and their line breaks unified before
 * display, and answers return as UTF-8, with nullopt for a cancelled dialog. ProcessMessages
 * limits its own rate, then flushes the window and runs waiting events.
 */
#include "gui/QtHost.h"

#include <chrono>
#include <ctime>

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/Translations.h"

namespace kestrav {

namespace {
// A program text (message, question, caption, title) in the language shown.
QString Shown(const std::string& text) { return ToDisplayText(Translate(text)); }
}  // namespace

QString ToDisplayText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs go first: replacing single carriage returns first would turn each pair into two line
  // breaks.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

static std::string ToStd(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Time for measuring intervals only: the clock is monotonic and its zero point is arbitrary. The
// coarse variant trades resolution for a cheaper call, which suits a function polled in tight
// loops.
std::int64_t CoarseMilliseconds() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // 5 s and 250000000 ns give 5250.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#else
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

void QtHost::ShowMessage(const std::string& text) {
  QMessageBox::information(window_, title_, Shown(text), QMessageBox::Ok);
}

void QtHost::MessageBox(const std::string& caption, const std::string& text) {
  QMessageBox::information(window_, Shown(caption), Shown(text), QMessageBox::Ok);
}

// True only for Yes, which is also the default button; closing the box counts as No.
bool QtHost::AskYesNo(const std::string& caption, const std::string& text) {
  return QMessageBox::question(window_, Shown(caption), Shown(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

std::optional<std::string> QtHost::InputQuery(const std::string& caption,
                                              const std::string& prompt,
                                              const std::string& defaultText) {
  bool ok = false;
  QString s = QInputDialog::getText(window_, Shown(caption), Shown(prompt),
                                    QLineEdit::Normal, ToDisplayText(defaultText), &ok);
  // Cancel gives nullopt, whereas OK on an empty field gives an empty string; callers can tell the
  // two apart.
  if (!ok) return std::nullopt;
  return ToStd(s);
}

std::optional<std::string> QtHost::OpenDialog(const std::string& title,
                                              const std::string& proposedName) {
  QString s = QFileDialog::getOpenFileName(window_, Shown(title),
                                           ToDisplayText(proposedName));
  if (s.isEmpty()) return std::nullopt;
  return ToStd(s);
}

std::optional<std::string> QtHost::SaveDialog(const std::string& title,
                                              const std::string& proposedName) {
  // The dialog asks before it returns an existing file (the engines then
  // replace it): DontConfirmOverwrite must stay off.
  QString s = QFileDialog::getSaveFileName(window_, Shown(title),
                                           ToDisplayText(proposedName), QString(), nullptr,
                                           QFileDialog::Options());
  if (s.isEmpty()) return std::nullopt;
  return ToStd(s);
}

std::optional<std::string> QtHost::FolderDialog(const std::string& title) {
  QString s = QFileDialog::getExistingDirectory(window_, Shown(title));
  if (s.isEmpty()) return std::nullopt;
  return ToStd(s);
}

void QtHost::ProcessMessages() {
  const std::int64_t now = CoarseMilliseconds();
  if (now - lastRunMs_ < kProcessIntervalMs) return;
  // Set before events run, so that a nested call from a handler meets the same limit.
  lastRunMs_ = now;
  ++runs_;
  // Flushing first lets the following events paint the new state. User input is delivered there
  // too, so the form may have changed when this returns to the command that called it.
  if (flush_) flush_();
  QCoreApplication::processEvents();
}

}  // namespace kestrav
