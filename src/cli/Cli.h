// The command line `kestrav`: each subcommand runs the engines the window's
// handlers run, with options from its arguments and a reporter that prints
// to standard error, and takes its exit status from their results.
#pragma once

#include <string>
#include <vector>

namespace kestrav::cli {

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;      // an engine reported a failure
constexpr int kExitUsage = 2;       // bad option, missing file
constexpr int kExitNotFound = 3;    // scan completed without a database file start
constexpr int kExitInterrupted = 130;  // SIGINT or SIGTERM stopped the command at a record boundary
constexpr int kExitSizeWarning = 4; // create-mdf: the size check did not confirm the file
constexpr int kExitDamage = 6;      // rows: pages, records or rows were reported lost or suspect

int Main(const std::vector<std::string>& args);

// A text read from disk made safe for a terminal: control characters (C0
// but tab, DEL and the C1 range of UTF-8) and the backslash written as
// \xNN / \u00NN / \\, so that no escape sequence reaches the terminal; LF
// kept when `keepLines`.
std::string TerminalText(const std::string& text, bool keepLines = false);

}  // namespace kestrav::cli
