/*
 * Decides whether an output may be written without landing on the scanned source or on a file the
 * command reads. JudgeOutput and JudgeOpenOutput reduce their target to an identity and a file
 * system number and hand both to Judge, whose tests run in a fixed order, the first refusal
 * winning. CheckOutput turns a refusal into a message and a false result. JudgeStorePath is a
 * separate test, by name and present content, for the fragment file of a new store.
 */
#include "scan/OutputGuard.h"

#include <algorithm>

#include "platform/FileStream.h"
#include "platform/Messages.h"
#include "scan/ScanState.h"
#include "scan/StoreRecords.h"
#include "volume/Drives.h"

namespace kestrav {

TSourceReach SourceReach(const TOutputGuard& guard, const TSystemRoots& roots) {
  if (!guard.Source) return {};
  const TSourceRecord& s = *guard.Source;
  // The snapshot is read anew on each call, so loops and mounts made since the last verdict count.
  return ReachOfSource(ReadStorageSnapshot(roots), {s.Dev, s.Ino}, s.Rdev, s.DiskRdev);
}

namespace {

// The verdict on an output that is `out` (its file system `fileSystem`),
// named `path` when it has a name.
TOutputVerdict Judge(const TPathIdentity& out, std::uint64_t fileSystem, const std::string& path,
                     const TOutputGuard& guard, const TSystemRoots& roots) {
  const TSourceReach reach = SourceReach(guard, roots);
  if (guard.Source) {
    const TSourceRecord& s = *guard.Source;
    const bool sameNode = out.Exists && out.Dev == s.Dev && out.Ino == s.Ino;
    // Device numbers are compared, not nodes, so a second node for the same device matches too. A
    // source whose Rdev is 0 never matches here.
    const bool sameDevice = out.Device && s.Rdev != 0 && out.Rdev == s.Rdev;
    // A loop device's backing file, over the source or under it.
    const bool holdsSource = out.Exists && reach.Files.count({out.Dev, out.Ino}) != 0;
    // Block and character devices are numbered separately, so the number means something here only
    // for a block device.
    const bool showsSource = out.Block && reach.Devices.count(out.Rdev) != 0;
    if (sameNode || sameDevice || holdsSource || showsSource || (!path.empty() && SameFile(path, s.Path)))
      return TOutputVerdict::IsSource;
  }
  // Tested after the source, so that the source device itself is reported as IsSource.
  if (out.Device) return TOutputVerdict::IsDevice;
  if (guard.Source) {
    // A file system mounted from the source, from a loop over it or over a
    // file on it, or from one of their partitions.
    if (reach.FileSystems.count(fileSystem)) return TOutputVerdict::OnSource;
    // A file whose file system lives on the source device, or on any
    // partition of the disk that holds it, would take the place of what
    // the scan looks for.
    const TSourceRecord& s = *guard.Source;
    // With the source on partition 8:1 of disk 8:0, an output on 8:2 has the whole disk 8:0, which
    // equals DiskRdev, and is refused.
    const std::uint64_t disk = WholeDiskOf(fileSystem);
    for (const std::uint64_t forbidden : {s.Rdev, s.DiskRdev})
      if (forbidden != 0 && (fileSystem == forbidden || disk == forbidden)) return TOutputVerdict::OnSource;
  }
  // Inputs are compared by identity, so a hard link or another spelling of an input's path is
  // found as well.
  const auto isInput = [&](const std::string& input) {
    if (input.empty()) return false;
    const TPathIdentity in = IdentifyPath(input);
    return in.Exists && out.Exists && in.Dev == out.Dev && in.Ino == out.Ino;
  };
  if (std::any_of(guard.Inputs.begin(), guard.Inputs.end(), isInput)) return TOutputVerdict::IsInput;
  if (out.Exists && !out.Directory && !guard.ReplaceExisting) return TOutputVerdict::Exists;
  return TOutputVerdict::Allowed;
}

}  // namespace

TOutputVerdict JudgeOutput(const std::string& path, const TOutputGuard& guard, const TSystemRoots& roots) {
  // The file system is looked up from the path, since an output not yet created has no identity to
  // take it from.
  return Judge(IdentifyPath(path), FileSystemDeviceOf(path), path, guard, roots);
}

TOutputVerdict JudgeOpenOutput(int fd, const TOutputGuard& guard, const TSystemRoots& roots) {
  const TPathIdentity out = IdentifyDescriptor(fd);
  // An open file's own Dev is its file system; the empty path turns off the comparison by name in
  // Judge.
  return Judge(out, out.Dev, "", guard, roots);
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
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return "";
}

bool CheckOutput(const std::string& path, const TOutputGuard& guard, TReporter& reporter) {
  const TOutputVerdict verdict = JudgeOutput(path, guard);
  if (verdict == TOutputVerdict::Allowed) return true;
  reporter.Message(OutputRefusalMessage(verdict, path));
  return false;
}

TStorePathVerdict JudgeStorePath(const std::string& fragmentFilePath) {
  const std::string name = ExtractFileName(fragmentFilePath);
  // Searching backwards from position 0 can match only at the start of the name.
  const auto startsWith = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  // The prefixes need no number after them: "ctlinfo" and "ctlinfo-old" are both taken. ".partial"
  // counts anywhere in the name.
  if (name == kSysinfoFileName || name == kBitmapFileName || name == kSourceRecordFileName ||
      name == kScanStateFileName || startsWith("ctlinfo") || startsWith("hmdf") || startsWith(kTailFilePrefix) ||
      name.find(".partial") != std::string::npos)
    return TStorePathVerdict::NameTaken;
  const TPathIdentity there = IdentifyPath(fragmentFilePath);
  if (!there.Exists) return TStorePathVerdict::Allowed;
  // An empty file passes the size test, 0 being a multiple of any record size, so the sysinfo file
  // beside it decides.
  const bool isStore = there.Regular && there.Size % kPageRecordSize == 0 &&
                       FileExists(ExtractFilePath(fragmentFilePath) + kSysinfoFileName);
  return isStore ? TStorePathVerdict::Allowed : TStorePathVerdict::NotAStore;
}

std::string StorePathRefusalMessage(TStorePathVerdict verdict, const std::string& path) {
  switch (verdict) {
    case TStorePathVerdict::Allowed:
      return "";
    case TStorePathVerdict::NameTaken:
      return msg::kStoreNameTaken + path;
    case TStorePathVerdict::NotAStore:
      return msg::kStoreNotAStore + path;
  }
  return "";
}

}  // namespace kestrav
