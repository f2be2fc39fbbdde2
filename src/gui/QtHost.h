// The Qt host: real message boxes and dialogs, and a ProcessMessages that
// runs Qt's event loop at most every few tens of milliseconds.
#pragma once

#include <cstdint>
#include <functional>

#include <QPointer>
#include <QWidget>

#include "app/UiHost.h"

namespace kestrav {

class QtHost : public UiHost {
 public:
  // Minimum interval between two runs of the event loop from ProcessMessages.
  static constexpr std::int64_t kProcessIntervalMs = 30;

  // The window that owns the dialogs (may be null before the window exists).
  void SetWindow(QWidget* window) { window_ = window; }
  // Called before pending events run, so that model changes reach the widgets.
  void SetFlush(std::function<void()> flush) { flush_ = std::move(flush); }
  // Caption of ShowMessage boxes.
  void SetTitle(QString title) { title_ = std::move(title); }

  void ShowMessage(const std::string& text) override;
  void MessageBox(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& defaultText) override;
  std::optional<std::string> OpenDialog(const std::string& title,
                                        const std::string& proposedName) override;
  std::optional<std::string> SaveDialog(const std::string& title,
                                        const std::string& proposedName) override;
  std::optional<std::string> FolderDialog(const std::string& title) override;
  void ProcessMessages() override;

  // How many times ProcessMessages actually ran the event loop.
  std::uint64_t EventLoopRuns() const { return runs_; }

 private:
  QPointer<QWidget> window_;
  std::function<void()> flush_;
  QString title_ = QStringLiteral("KESTRAV");
  std::int64_t lastRunMs_ = INT64_MIN / 2;
  std::uint64_t runs_ = 0;
};

// A program text as Qt shows it: UTF-8, a lone carriage return (the line
// break of the window's messages) becomes a line break.
QString ToDisplayText(const std::string& text);

// Milliseconds of a monotonic clock that is cheap to read (a coarse clock
// where the platform has one).
std::int64_t CoarseMilliseconds();

}  // namespace kestrav
