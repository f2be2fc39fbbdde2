// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button7Click() {}
void Tfrmfindmdffile::ResetDataGrid() {}
void Tfrmfindmdffile::AddGridRow(const std::vector<std::string>&) {}

}  // namespace kestrav
