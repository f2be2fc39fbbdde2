// Not built yet.
#include "app/Form.h"

namespace kestrav {

void Tfrmfindmdffile::Button6Click() {}
void Tfrmfindmdffile::ComboBox2Select() {}
std::int32_t Tfrmfindmdffile::FindHeadPageFiles(const std::string&, std::vector<std::string>&) { return 0; }
void Tfrmfindmdffile::LoadFragmentGrid(const std::string&) {}
void Tfrmfindmdffile::BuildFragmentIndex() {}
std::int32_t Tfrmfindmdffile::OpenDataFile(const std::string&) { return 1; }

}  // namespace kestrav
