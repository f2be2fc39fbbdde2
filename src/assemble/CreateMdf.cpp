// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button3Click() {}
std::int32_t Tfrmfindmdffile::ReadFragmentLeadIn(const std::string&, std::int32_t, std::span<std::uint8_t>) { return 1; }

}  // namespace kestrav
