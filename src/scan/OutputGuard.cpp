#include "scan/OutputGuard.h"

#include <algorithm>

#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "volume/Drives.h"

namespace kestrav {

TOutputVerdict JudgeOutput(const std::string& path, const TOutputGuard& guard) {
  const TPathIdentity out = IdentifyPath(path);
  if (guard.Source) {
    const TSourceRecord& s = *guard.Source;
    const bool sameNode = out.Exists && out.Dev == s.Dev && out.Ino == s.Ino;
    const bool sameDevice = out.Device && s.Rdev != 0 && out.Rdev == s.Rdev;
    if (sameNode || sameDevice || SameFile(path, s.Path)) return TOutputVerdict::IsSource;
  }
  if (out.Device) return TOutputVerdict::IsDevice;
  if (guard.Source) {
    // A file whose file system lives on the source device, or on any
    // partition of the disk that holds it, would take the place of what
    // the scan looks for.
    const TSourceRecord& s = *guard.Source;
    const std::uint64_t fileSystem = FileSystemDeviceOf(path);
    const std::uint64_t disk = WholeDiskOf(fileSystem);
    for (const std::uint64_t forbidden : {s.Rdev, s.DiskRdev})
      if (forbidden != 0 && (fileSystem == forbidden || disk == forbidden)) return TOutputVerdict::OnSource;
  }
  if (std::any_of(guard.Inputs.begin(), guard.Inputs.end(),
                  [&](const std::string& input) { return !input.empty() && SameFile(path, input); }))
    return TOutputVerdict::IsInput;
  if (out.Exists && !out.Directory && !guard.ReplaceExisting) return TOutputVerdict::Exists;
  return TOutputVerdict::Allowed;
}

std::string OutputRefusalMessage(TOutputVerdict verdict, const std::string& path) {
  switch (verdict) {
    case TOutputVerdict::Allowed:
      return "";
    case TOutputVerdict::IsSource:
      return msg::kOutputIsSource + path;
    case TOutputVerdict::OnSource:
      return msg::kOutputOnSource + path;
    case TOutputVerdict::IsDevice:
      return msg::kOutputIsDevice + path;
    case TOutputVerdict::IsInput:
      return msg::kOutputIsInput + path;
    case TOutputVerdict::Exists:
      return msg::kOutputExists + path;
  }
  return "";
}

bool CheckOutput(const std::string& path, const TOutputGuard& guard, TReporter& reporter) {
  const TOutputVerdict verdict = JudgeOutput(path, guard);
  if (verdict == TOutputVerdict::Allowed) return true;
  reporter.Message(OutputRefusalMessage(verdict, path));
  return false;
}

}  // namespace kestrav
