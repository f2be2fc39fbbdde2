// The guard that keeps every output of the tools off the scanned source,
// off the disk that holds it, off devices and off the files a command reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Reporter.h"
#include "scan/SourceRecord.h"

namespace kestrav {

// What a command that writes a file must respect.
struct TOutputGuard {
  // The scanned source, from the store's record (none for an older store).
  std::optional<TSourceRecord> Source;
  // Every file the command reads: the store's files, the current database
  // file, the command's inputs.
  std::vector<std::string> Inputs;
  // An existing file may be replaced (the save dialog asked, or --force).
  bool ReplaceExisting = false;
};

enum class TOutputVerdict {
  Allowed,
  IsSource,    // the output is the scanned source
  OnSource,    // it lies on the source, or on the disk that holds it
  IsDevice,    // it is a block or character device
  IsInput,     // it is a file the command reads
  Exists,      // it exists and may not be replaced
};

// The verdict on `path` as an output. The refusals other than Exists hold
// whatever ReplaceExisting says.
TOutputVerdict JudgeOutput(const std::string& path, const TOutputGuard& guard);

// The message of a refusal, naming the path ("" for Allowed).
std::string OutputRefusalMessage(TOutputVerdict verdict, const std::string& path);

// JudgeOutput, with the refusal reported: true when `path` may be written.
bool CheckOutput(const std::string& path, const TOutputGuard& guard, TReporter& reporter);

}  // namespace kestrav
