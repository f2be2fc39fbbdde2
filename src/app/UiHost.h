// Everything the form library would show modally or run between events.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrav {

class UiHost {
 public:
  virtual ~UiHost() = default;
  // Message box with OK (the application's title as caption).
  virtual void ShowMessage(const std::string& text) = 0;
  // Message box with a caption and OK.
  virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
  // Message box with a caption and Yes/No; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // Input dialog: the entered text, or nullopt when cancelled.
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& defaultText) = 0;
  // Open and save dialogs: the chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> OpenDialog(const std::string& title,
                                                const std::string& proposedName) = 0;
  virtual std::optional<std::string> SaveDialog(const std::string& title,
                                                const std::string& proposedName) = 0;
  // Folder dialog: the chosen folder, or nullopt when cancelled.
  virtual std::optional<std::string> FolderDialog(const std::string& title) = 0;
  // Lets pending window events run. May be called very often; an
  // implementation keeps the cost of frequent calls low.
  virtual void ProcessMessages() = 0;
};

// One text the host showed, in order.
struct ShownText {
  std::string Kind;  // "message", "box", "yesno", "input", "open", "save", "folder"
  std::string Caption;
  std::string Text;
};

// Answers from queues, records every text shown. When a queue is empty:
// yes/no answers `DefaultYes`, input and dialogs are cancelled.
class ScriptedHost : public UiHost {
 public:
  std::deque<bool> YesNoAnswers;
  std::deque<std::optional<std::string>> InputAnswers;
  std::deque<std::optional<std::string>> OpenAnswers;
  std::deque<std::optional<std::string>> SaveAnswers;
  std::deque<std::optional<std::string>> FolderAnswers;
  bool DefaultYes = true;
  // Called for every input dialog when InputAnswers is empty.
  std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt,
                                           const std::string& defaultText)>
      InputHandler;
  // Called for every text shown, as it is shown (the command line echoes).
  std::function<void(const ShownText&)> OnShow;
  // Called on each ProcessMessages.
  std::function<void()> OnProcessMessages;

  std::vector<ShownText> Shown;
  std::size_t ProcessMessagesCalls = 0;

  // The texts of message boxes only (ShowMessage and MessageBox), in order.
  std::vector<std::string> Messages() const;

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

 private:
  void Record(ShownText t);
};

}  // namespace kestrav
