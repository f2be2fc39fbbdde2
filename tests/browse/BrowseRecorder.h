// An engine reporter for the browser's tests: it keeps the lines, messages
// and diagnostic log lines it is told (the log stays in memory), says yes
// to every question and gives no text when asked for one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browse/Database.h"

namespace kestrav::test {

struct TBrowseRecorder : TBrowseReporter {
  void Line(const std::string& text) override { Lines.push_back(text); }
  void Message(const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void DiagnosticLog(const std::string& text) override { Log.push_back(text); }
  std::vector<std::string> Lines, Messages, Log;
};

}  // namespace kestrav::test
