// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::ComboBox1Select() {}
std::int32_t Tfrmfindmdffile::ReadSectors(std::span<std::uint8_t>, std::int64_t, std::int64_t) { return 2; }
std::int32_t Tfrmfindmdffile::ReadPageHeader(std::span<std::uint8_t>, bool, std::int64_t, std::int64_t, std::int64_t) { return 1; }

}  // namespace kestrav
