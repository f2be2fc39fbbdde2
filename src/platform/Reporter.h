// What an engine tells the user while it runs, and the few questions it
// asks. Where an engine writes is its options', never a question. Each front end implements it: the window shows lines in a memo,
// messages in message boxes, progress on its gauge and sector field; the
// command line prints to standard error and answers from its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrav {

class TReporter {
 public:
  virtual ~TReporter() = default;
  // A line of the command's log (the window's memo).
  virtual void Line(const std::string& text) = 0;
  // A message the user must see; the window shows a message box with OK.
  virtual void Message(const std::string& text) = 0;
  // A message about a fault the command goes on after. By default it is a
  // message like any other (the window's message box); the command line
  // prints it as a warning.
  virtual void Warning(const std::string& text) { Message(text); }
  // A question with a caption and Yes/No buttons; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // A text the user enters; nullopt when the question is cancelled.
  virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                             const std::string& defaultText) = 0;
  // The gauge, 0 to 100.
  virtual void Percent(int percent) { (void)percent; }
  // The number of sectors a scan examines (the source's size), once known.
  virtual void SectorCount(std::int64_t total) { (void)total; }
  // The sector a scan has reached.
  virtual void SectorReached(std::int64_t sector) { (void)sector; }
  // Lets the front end handle pending events between units of work. Called
  // very often; an implementation keeps frequent calls cheap.
  virtual void Yield() {}
  // One line of the diagnostic log file (by default appended with WriteLog).
  virtual void DiagnosticLog(const std::string& text);
};

}  // namespace kestrav
