#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <streambuf>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Help.h"
#include "cli/Version.h"
#include "platform/Interrupt.h"
#include "platform/Messages.h"
#include "platform/System.h"
#include "platform/Translations.h"

namespace kestrav::cli {
namespace {

// ---- Standard output, checked ----

// A failed write to standard output: errno of the failure.
struct TStdoutFailed {
  int Error = 0;
};

// The buffer behind std::cout while a command runs: writes go to file
// descriptor 1 and a failed one throws TStdoutFailed, which the stream
// passes on (its exception mask holds badbit), so the command ends at once.
class TCheckedStdout : public std::streambuf {
 public:
  TCheckedStdout() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Drain();
    return 0;
  }

 private:
  void Drain() {
    const char* at = pbase();
    while (at < pptr()) {
      const ssize_t n = ::write(1, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        setp(buffer_, buffer_ + sizeof buffer_);
        throw TStdoutFailed{error};
      }
      at += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  char buffer_[65536];
};


}  // namespace

std::string TerminalText(const std::string& text, bool keepLines) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c1 = b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (b == '\\') {
      out += "\\\\";
    } else if ((b < 0x20 && b != '\t' && !(keepLines && b == '\n')) || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (c1) {
      const auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

namespace {

int RunCommand(const std::vector<std::string>& args);

}  // namespace

int Main(const std::vector<std::string>& args) {
  // Standard output through the checked buffer for the whole command: a
  // failed write ends it with a message and status 1; a reader that went
  // away (a closed pipe) ends it without one.
  IgnoreBrokenPipe();
  // The language of the messages: --lang anywhere on the line, else the locale.
  SetLanguage(LanguageFromEnvironment());
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--lang") {
      rest.push_back(args[i]);
      continue;
    }
    const auto language = i + 1 < args.size() ? ParseLanguage(args[i + 1]) : std::nullopt;
    if (!language) return Usage("", CommandLineText(msg::kLanguageInvalid));
    ChooseLanguage(*language);
    ++i;
  }
  // Standard output may not be a file the command reads, nor lie on its source.
  if (const std::string refusal = StdoutRefusal(rest); !refusal.empty()) {
    std::cerr << "kestrav: " << refusal << "\n";
    return kExitFailed;
  }
  TCheckedStdout checked;
  std::streambuf* const previous = std::cout.rdbuf(&checked);
  const std::ios::iostate previousMask = std::cout.exceptions();
  std::cout.exceptions(std::ios::badbit);
  int status = kExitFailed;
  int error = 0;
  InstallInterruptHandlers();
  try {
    status = RunCommand(rest);
    std::cout.flush();
  } catch (const TStdoutFailed& failed) {
    error = failed.Error;
    status = kExitFailed;
  } catch (const TInterrupted&) {
    status = kExitInterrupted;
  }
  // A stop asked for ends with its own status, saying where it stopped.
  if (InterruptRequested()) {
    status = kExitInterrupted;
    std::cerr << "kestrav: " << Translate(msg::kInterrupted) << " " << InterruptedWhere() << "\n";
  }
  // Standard output restored first: standard error flushes it before
  // every write.
  std::cout.exceptions(std::ios::goodbit);
  std::cout.clear();
  std::cout.rdbuf(previous);
  std::cout.exceptions(previousMask);
  if (error != 0 && error != EPIPE)
    std::cerr << "kestrav: " << Translate(msg::kStdoutWriteFailed) << ": " << std::strerror(error) << "\n";
  return status;
}

namespace {

int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (command == "--version" || command == "-V") {
    std::cout << VersionText();
    return kExitOk;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest)
    if (a == "--help" || a == "-h") {
      auto it = kCommandHelp.find(command);
      if (it == kCommandHelp.end()) return Usage("", CommandLineText(msg::kUnknownCommand, {command}));
      std::cout << it->second;
      static const std::set<std::string> onHead = {"create-mdf", "check", "combine", "create-data-file", "tables",
                                                   "rows", "export"};
      if (onHead.count(command)) std::cout << kStoreOptionsHelp;
      return kExitOk;
    }
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
      {"scan", Scan}, {"store", Store}, {"create-mdf", CreateMdfCommand}, {"tables", Tables}, {"rows", Rows},
      {"check", Check}, {"combine", Combine}, {"create-data-file", CreateDataFileCommand},
      {"recover", Recover}, {"export", Export}, {"verify", Verify}};
  auto it = commands.find(command);
  if (it == commands.end()) return Usage("", CommandLineText(msg::kUnknownCommand, {command}));
  return it->second(rest);
}

}  // namespace

}  // namespace kestrav::cli
