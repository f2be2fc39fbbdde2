// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button4Click() {}
void Tfrmfindmdffile::Button5Click() {}
void Tfrmfindmdffile::Button9Click() {}

}  // namespace kestrav
