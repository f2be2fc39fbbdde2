/*
 * Plays the user from queues: a text is recorded first, then a question or dialog takes its reply
 * from the front of its own queue. Since OnShow runs before the queue is looked at, it can still
 * supply the answer to the prompt it is told of.
 */
#include "app/UiHost.h"

namespace kestrav {

namespace {

// The next queued answer of a dialog; a dialog with no answer left is cancelled.
std::optional<std::string> NextDialogAnswer(std::deque<std::optional<std::string>>& answers) {
  if (answers.empty()) return std::nullopt;
  // Copied before the pop, which destroys the front element; a queued nullopt is used up and
  // cancels just this one dialog.
  auto a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace

void ScriptedHost::Record(ShownText t) {
  Shown.push_back(t);
  // The callback gets a reference into Shown, which may dangle once another text is recorded.
  if (OnShow) OnShow(Shown.back());
}

std::vector<std::string> ScriptedHost::Messages() const {
  std::vector<std::string> out;
  for (const auto& s : Shown)
    if (s.Kind == "message" || s.Kind == "box") out.push_back(s.Text);
  return out;
}

void ScriptedHost::ShowMessage(const std::string& text) { Record({"message", "", text}); }

void ScriptedHost::MessageBox(const std::string& caption, const std::string& text) {
  Record({"box", caption, text});
}

bool ScriptedHost::AskYesNo(const std::string& caption, const std::string& text) {
  Record({"yesno", caption, text});
  if (YesNoAnswers.empty()) return DefaultYes;
  bool a = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedHost::InputQuery(const std::string& caption,
                                                    const std::string& prompt,
                                                    const std::string& defaultText) {
  Record({"input", caption, prompt});
  // A queued nullopt cancels here without InputHandler being asked; the handler is reached only
  // with the queue empty.
  if (!InputAnswers.empty()) {
    auto a = InputAnswers.front();
    InputAnswers.pop_front();
    return a;
  }
  if (InputHandler) return InputHandler(caption, prompt, defaultText);
  return std::nullopt;
}

std::optional<std::string> ScriptedHost::OpenDialog(const std::string& title,
                                                    const std::string& proposedName) {
  Record({"open", title, proposedName});
  return NextDialogAnswer(OpenAnswers);
}

std::optional<std::string> ScriptedHost::SaveDialog(const std::string& title,
                                                    const std::string& proposedName) {
  Record({"save", title, proposedName});
  return NextDialogAnswer(SaveAnswers);
}

std::optional<std::string> ScriptedHost::FolderDialog(const std::string& title) {
  Record({"folder", title, ""});
  return NextDialogAnswer(FolderAnswers);
}

void ScriptedHost::ProcessMessages() {
  // Counted first, so the callback sees a count that includes the current call.
  ++ProcessMessagesCalls;
  if (OnProcessMessages) OnProcessMessages();
}

}  // namespace kestrav
