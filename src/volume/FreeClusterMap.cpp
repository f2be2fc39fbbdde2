// Not built yet.
#include "app/Form.h"

namespace kestrav {

std::int32_t Tfrmfindmdffile::BuildBitmapFile(const std::string&) { return 1; }
std::int32_t Tfrmfindmdffile::AppendRunToBitmap(std::int64_t, std::int64_t) { return 1; }
bool Tfrmfindmdffile::IsSectorInUse(std::int64_t) { return false; }

}  // namespace kestrav
