// Catalog tables filled from decoded system-table rows.
#pragma once

namespace kestrav {

struct CatalogTables {};

}  // namespace kestrav
