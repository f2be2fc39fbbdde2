// The scan state: a side file of the store ("scanstate") that says whether
// the scan that wrote the store completed, and how far it got. The store's
// other files keep their formats; a store without this file (written before
// it existed) is taken as complete.
//
// The file is text, one "key value" line per field:
//   complete  1 when the scan examined its last sector, else 0
//   sector    the first sector not examined (every sector before it was)
//   total     the sectors of the source
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrav {

inline constexpr const char* kScanStateFileName = "scanstate";

struct TScanState {
  bool Complete = false;
  std::int64_t Sector = 0;
  std::int64_t Total = 0;
};

std::string EncodeScanState(const TScanState& state);
// nullopt when a field is missing or not a number.
std::optional<TScanState> DecodeScanState(std::string_view text);
// Written under a temporary name and renamed, so that the file is always
// whole; true on success. The folder ends with the separator.
bool WriteScanState(const std::string& storeFolder, const TScanState& state);
// nullopt when the store has none (or it cannot be read).
std::optional<TScanState> ReadScanState(const std::string& storeFolder);

}  // namespace kestrav
