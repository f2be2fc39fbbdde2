// The catalog reader: the system tables of a database read in the order
// their layouts depend on each other, from the pages the page index picks
// for each, into a TCatalog; and the column join between them. One reader
// for the browser, the tests and the fuzz targets. The steps are the
// system tables of SystemTables.h that store rows, in their order:
//
//   Sql2000: syscolumns (3), sysobjects (1);
//   Sql2005: syscolpars (41), syshobtcolumns (13), sysrowsets (5), the
//            column join (again with the sysiscols keys), sysschobjs (34),
//            sysallocunits (7);
//   Sql2008: syscolpars (41), sysrscols (3), sysrowsets (5), the column
//            join, sysschobjs (34), sysallocunits (7).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/Catalog.h"
#include "format/PageIndex.h"
#include "format/PageSource.h"
#include "format/PageWalk.h"

namespace kestrav {

enum class TCatalogStatus {
  Ok,               // every system table read; TableList made
  StructureFailed,  // a system table's columns could not be set up (Reason: the refusal, may be empty)
  DataFailed,       // a page of a system table could not be read
  LimitReached,     // a system table passed its capacity (Reason: the limit message)
};

struct TCatalogResult {
  TCatalogStatus Status = TCatalogStatus::Ok;
  std::int32_t ObjectId = 0;  // the system table that failed
  std::string Reason;
  // The system tables read (in reading order) of which the page index
  // holds no page: their names (sysobjects, syscolpars ...).
  std::vector<std::string> TablesWithoutPages;
  // What the system tables' pages lost or hold that cannot be right
  // (SystemTableDamage), named by system table.
  std::vector<TNamedDamage> Damage;
};

// The name of a system table the version's catalog reader uses ("" for
// another id).
std::string SystemTableName(TSqlVersion Version, std::int32_t ObjectId);

// Reads the system tables of Catalog.Version from Pages (by page-index
// number) into Catalog; each step first empties its own table. Stops at the
// first step that fails. LimitMessage is emptied first. FileEnd: the
// records of a whole data file (its places are its page numbers), or -1.
TCatalogResult ReadCatalogTables(TPageSource& Pages, const TPageIndex& Index, TCatalog& Catalog,
                                 TPageWalkObserver& Observer, std::int64_t FileEnd = -1);

// What a table's pages say is wrong beside its rows: pages its IAM pages
// or its page chain name that no stream holds, pages whose header names
// another place (FileEnd >= 0), pages kept against a PFS page that marks
// them free, and pages whose PFS page is missing or damaged. Selected:
// the table's pages; Kept: those KeepAllocatedPages kept; Iam: the
// table's IAM pages.
TDamageList TablePageDamage(TPageSource& Pages, const TPageIndex& Index, const std::vector<std::int32_t>& Selected,
                            const std::vector<std::int32_t>& Kept,
                            const std::vector<std::int32_t>& Iam, const std::vector<std::int32_t>& Contradicted,
                            const std::vector<std::int32_t>& Unknown, std::int64_t FileEnd);

// The key columns of every index (Sql2005 sysiscols, read with the columns
// the catalog gives it); empty when its columns cannot be set up. Pages
// that cannot be read are left out.
std::vector<TIndexKeyColumn> ReadIndexKeys(TPageSource& Pages, const TPageIndex& Index, const TCatalog& Catalog,
                                           TPageWalkObserver& Observer);

}  // namespace kestrav
