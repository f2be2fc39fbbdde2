// The command line as a user runs it: the kestrav binary in a subprocess,
// in a folder of the test's, with both of its streams captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/DiskImages.h"

namespace kestrav::test {

struct CliResult {
  int Status = -1;  // the exit status; -1 when the program did not exit
  std::string Out, Err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the shell command line `shell` in `dir`, with $K the kestrav binary,
// the diagnostic log under dir/.log, a locale that asks for no language
// (the program's own texts) and no standard input; standard output is
// captured unless `shell` redirects it.
inline CliResult RunShell(const std::string& dir, const std::string& shell) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string cmd = "cd " + ShellQuote(dir) + " && unset LC_ALL LC_MESSAGES && export LANG=C.UTF-8 && export KESTRAV_LOG_ROOT=" + ShellQuote(dir) +
                          "/.log K=" + ShellQuote(KESTRAV_CLI) + " && { " + shell + " ; } >" + ShellQuote(out) +
                          " 2>" + ShellQuote(err) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  CliResult r;
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = Slurp(out);
  r.Err = Slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Runs `kestrav ARGS` in `dir`.
inline CliResult Kestrav(const std::string& dir, const std::string& args) {
  return RunShell(dir, "\"$K\" " + args);
}

// The lines of a command's output, without their line ends (LF or CR LF).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = nl + 1;
  }
  return lines;
}

}  // namespace kestrav::test
