// The guard that keeps every output of the tools off the scanned source,
// off the disk that holds it, off devices and off the files a command reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Reporter.h"
#include "platform/Storage.h"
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

// Every way to the guard's source as the system stands now: its file, the
// loop devices over it or under it, their partitions and the file systems
// mounted from them (platform/Storage.h), as described under `roots`
// (tests fabricate them). Empty without a source record.
TSourceReach SourceReach(const TOutputGuard& guard, const TSystemRoots& roots = {});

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
TOutputVerdict JudgeOutput(const std::string& path, const TOutputGuard& guard, const TSystemRoots& roots = {});

// The verdict on the file open as `fd` (standard output, say) as an
// output: as JudgeOutput, by what the descriptor is.
TOutputVerdict JudgeOpenOutput(int fd, const TOutputGuard& guard, const TSystemRoots& roots = {});

// The message of a refusal, naming the path ("" for Allowed).
std::string OutputRefusalMessage(TOutputVerdict verdict, const std::string& path);

// JudgeOutput, with the refusal reported: true when `path` may be written.
bool CheckOutput(const std::string& path, const TOutputGuard& guard, TReporter& reporter);

// The fragment file of a new store judged by its name and by what is there:
// its name may be none of the store's other files (sysinfo, source,
// bitmap, scanstate, a fragment index "ctlinfo"N, a head page file "hmdf"N,
// a temporary ".partial" name), and an existing file there is replaced only
// when it is a store's fragment file (a whole number of page records,
// beside a sysinfo file).
enum class TStorePathVerdict { Allowed, NameTaken, NotAStore };
TStorePathVerdict JudgeStorePath(const std::string& fragmentFilePath);
// The message of a refusal, naming the path ("" for Allowed).
std::string StorePathRefusalMessage(TStorePathVerdict verdict, const std::string& path);

}  // namespace kestrav
