/*
 * Turns a scan state into three text lines and back, and keeps that text as a small file in the
 * store folder. Writing fills a pending file with the encoded text and commits it only once every
 * byte is in; reading bounds the size, loads the bytes and hands them to the decoder. Failures
 * come back as false or nullopt.
 */
#include "scan/ScanState.h"

#include <charconv>
#include <vector>

#include "platform/FileStream.h"

namespace kestrav {

std::string EncodeScanState(const TScanState& state) {
  return "complete " + std::string(state.Complete ? "1" : "0") + "\nsector " + std::to_string(state.Sector) +
         "\ntotal " + std::to_string(state.Total) + "\n";
}

std::optional<TScanState> DecodeScanState(std::string_view text) {
  TScanState state;
  int seen = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    std::int64_t number = 0;
    const auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Checked before the key is looked at, so "12x", an empty value or a negative number rejects
    // the whole text even under an unknown key.
    if (ec != std::errc() || at != value.data() + value.size() || number < 0) return std::nullopt;
    if (key == "complete") state.Complete = number != 0, seen |= 1;
    else if (key == "sector") state.Sector = number, seen |= 2;
    else if (key == "total") state.Total = number, seen |= 4;
  }
  // 1 + 2 + 4 = 7 means all three fields were seen; a repeated key sets the same bit again and its
  // last value stands.
  if (seen != 7) return std::nullopt;
  return state;
}

bool WriteScanState(const std::string& storeFolder, const TScanState& state) {
  TFileStream file;
  if (!file.CreatePending(storeFolder + kScanStateFileName, TCreateMode::Replace)) return false;
  const std::string text = EncodeScanState(state);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (file.Write(bytes) != static_cast<std::int64_t>(bytes.size())) {
    file.Discard();
    return false;
  }
  if (!file.Commit()) {
    file.Discard();
    return false;
  }
  return true;
}

std::optional<TScanState> ReadScanState(const std::string& storeFolder) {
  TFileStream file;
  if (!file.OpenRead(storeFolder + kScanStateFileName)) return std::nullopt;
  const std::int64_t size = file.Size();
  if (size <= 0 || size > 4096) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (file.ReadAt(0, bytes) != size) return std::nullopt;
  return DecodeScanState(std::string(bytes.begin(), bytes.end()));
}

}  // namespace kestrav
