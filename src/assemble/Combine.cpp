// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button8Click() {}
void Tfrmfindmdffile::Button10Click() {}

}  // namespace kestrav
