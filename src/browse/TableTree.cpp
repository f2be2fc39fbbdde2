// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::ReadCatalog() {}
void Tfrmfindmdffile::TreeView1Change(TTreeNode*) {}

}  // namespace kestrav
