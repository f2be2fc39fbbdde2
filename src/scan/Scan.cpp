// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button2Click() {}
std::int32_t Tfrmfindmdffile::CheckHeadPageFile(const std::string&) { return 1; }

}  // namespace kestrav
