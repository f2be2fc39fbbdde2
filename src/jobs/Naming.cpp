/*
 * Turns the path a page records into a bare file name and claims a free path for it on disk, where
 * an empty first result makes the name fall back to one taken from the head page file.
 */
#include "jobs/Naming.h"

#include <unistd.h>

#include <cerrno>

#include "platform/FileStream.h"
#include "platform/Text.h"
#include "scan/OpenStore.h"

namespace kestrav {

std::string RecoveredFileName(const std::string& recordedName) {
  // Only the base name: a name read from a damaged disk never points at
  // another folder.
  const std::string name = Trim(ExtractFileName(Trim(recordedName)));
  // "", "." and ".." name no file.
  if (name.find_first_not_of('.') == std::string::npos) return std::string();
  return SafeFileName(name);
}

std::string DataFileNameFor(const std::string& head, const std::string& recordedName, std::int32_t fileId) {
  const std::string recovered = RecoveredFileName(recordedName);
  if (!recovered.empty()) return recovered;
  const std::string unknown = UnknownDataFileName(head);
  // Cuts the four characters of ".mdf", so "x.mdf" becomes "x.ndf".
  return fileId > 1 ? unknown.substr(0, unknown.size() - 4) + ".ndf" : unknown;
}

std::optional<std::string> ReserveNewFile(const std::string& folder, const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".mdf" is retried as ".mdf-2", but "a.b.mdf" as
  // "a.b-2.mdf".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    const std::string path = folder + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + ext);
    const int fd = CreateOutputFile(path, TCreateMode::Exclusive);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name moves on to the next number; another error would meet the later names too.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kestrav
