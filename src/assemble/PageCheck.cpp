// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button13Click() {}

}  // namespace kestrav
