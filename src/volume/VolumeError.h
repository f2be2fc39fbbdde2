// What went wrong with a source, as a value: which structure and which fact,
// and whether the input is corrupt or could not be read. The user's
// messages stay the window's fixed texts; this says more, for the callers
// that want to know (tests, diagnostics).
#pragma once

#include <string>

namespace kestrav {

struct TVolumeError {
  enum class TCause { Corrupt, Io };
  TCause Cause = TCause::Corrupt;
  std::string Structure;  // "FAT32 boot sector", "MFT record 6 ($Bitmap)", "first FAT", "source"
  std::string Fact;       // "cluster size 0"
  // "cluster size 0 in the FAT32 boot sector"
  std::string Text() const { return Fact + " in the " + Structure; }
  bool operator==(const TVolumeError&) const = default;
};

inline TVolumeError CorruptStructure(std::string structure, std::string fact) {
  return {TVolumeError::TCause::Corrupt, std::move(structure), std::move(fact)};
}
inline TVolumeError UnreadableStructure(std::string structure, std::string fact) {
  return {TVolumeError::TCause::Io, std::move(structure), std::move(fact)};
}

}  // namespace kestrav
