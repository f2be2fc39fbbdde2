// An engine reporter for the tests of the engines' layers: it keeps the
// lines, messages and warnings it is told, answers yes/no questions from
// `YesNo` and gives no text when asked for one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Reporter.h"

namespace kestrav::test {

struct TRecorder : virtual TReporter {
  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return YesNo; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void Clear() {
    Lines.clear();
    Messages.clear();
  }
  bool YesNo = false;
  std::vector<std::string> Lines, Messages;
};

// Keeps warnings apart from messages, as the command line does.
struct TWarningRecorder : TRecorder {
  void Warning(const std::string& text) override { Warnings.push_back(text); }
  std::vector<std::string> Warnings;
};

}  // namespace kestrav::test
