// Not built yet.
#include "app/Form.h"

namespace kestrav {

bool Tfrmfindmdffile::IsPageOfFile(std::span<const std::uint8_t>) const { return false; }
bool Tfrmfindmdffile::IsFileHeaderPage(std::span<const std::uint8_t>) const { return false; }
bool Tfrmfindmdffile::IsPfsPage(std::span<const std::uint8_t>) const { return false; }
bool Tfrmfindmdffile::IsNextPage(std::int16_t, std::int32_t, std::span<const std::uint8_t>) const { return false; }

}  // namespace kestrav
