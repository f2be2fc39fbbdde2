// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button12Click() {}
void Tfrmfindmdffile::ListView4Click() {}
void Tfrmfindmdffile::ListView4ColumnClick(int) {}
int Tfrmfindmdffile::ListView4Compare(const TListItem&, const TListItem&) { return 0; }
void Tfrmfindmdffile::ListView4DblClick() {}
void Tfrmfindmdffile::FillFragmentList() {}

}  // namespace kestrav
