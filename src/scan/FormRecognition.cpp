// The window's page tests, against the file id that the scan looks for.
#include "app/Form.h"
#include "scan/Recognition.h"

namespace kestrav {

bool Tfrmfindmdffile::IsPageOfFile(std::span<const std::uint8_t> header) const {
  return kestrav::IsPageOfFile(header, State.WantedFileId);
}

bool Tfrmfindmdffile::IsFileHeaderPage(std::span<const std::uint8_t> header) const {
  return kestrav::IsFileHeaderPage(header, State.WantedFileId);
}

bool Tfrmfindmdffile::IsPfsPage(std::span<const std::uint8_t> header) const {
  return kestrav::IsPfsPage(header, State.WantedFileId);
}

bool Tfrmfindmdffile::IsNextPage(std::int16_t fileNo, std::int32_t expectedPage,
                                 std::span<const std::uint8_t> record) const {
  return kestrav::IsNextPage(record, fileNo, expectedPage, State.WantedFileId);
}

}  // namespace kestrav
