// The server version that decides the catalog layouts, and how the boot
// page names it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrav {

// SQL Server 7 and 2000, 2005, 2008 and 2008 R2. SQL Server 2012 and later
// keep the 2008 catalog: their files are read as Sql2008, with the changes
// of row layout their boot version brings (see NewerCatalog).
enum class TSqlVersion { Sql2000, Sql2005, Sql2008 };

// "SQL2000", "SQL2005" or "SQL2008".
std::string VersionName(TSqlVersion version);

// The boot page is page 9; the version is the 16-bit number at byte 100.
constexpr std::int32_t kBootPage = 9;
constexpr std::int32_t kBootVersionOffset = 100;
// The version assumed when the boot page cannot be read.
constexpr std::int32_t kDefaultBootVersion = 539;
// The last version of SQL Server 2008 R2; versions above it are SQL Server
// 2012 and later.
constexpr std::int32_t kLastSql2008Boot = 661;
// Versions above this one are not taken for a server's: the number at
// byte 100 of a page that is no boot page (a secondary file's page 9).
constexpr std::int32_t kHighestPlausibleBoot = 1999;

// Sql2000 for 515 and 539, Sql2005 for 611 and the pre-release builds 590,
// 598 and 607, Sql2008 for 655 and 661 and for every version from 662 to
// kHighestPlausibleBoot (SQL Server 2012 and later: 706, 782, 851/852,
// 868/869, 895-904, 950-957 and any later one, read with the 2008 layouts
// and their changes); nullopt for any other version.
std::optional<TSqlVersion> VersionOfBoot(std::int32_t bootVersion);

// True for the versions of SQL Server 2012 and later (662 to
// kHighestPlausibleBoot). Their catalog keeps the 2008 system tables, with
// these changes: sysrscols and sysallocunits lost their last column
// (dbfragid), sysschobjs gained one, and the pages of sysrscols carry type
// flag bits 0.
bool NewerCatalog(std::int32_t bootVersion);

// The product a boot version belongs to, for the user: "SQL Server 2012"
// (706), "SQL Server 2014" (782), "SQL Server 2016" (851/852), "SQL Server
// 2017" (868/869), "SQL Server 2019" (895-904), "SQL Server 2022"
// (950-957), "SQL Server 2000" ..., or "" for a version the program does
// not name (a pre-release or a later build).
std::string ProductOfBoot(std::int32_t bootVersion);

// The version for the user, exactly: the product and the boot version
// ("SQL Server 2019 (904)"); for a version the program reads but does not
// name, its catalog layout ("SQL2005 (590)"); else "(n)".
std::string ExactVersionName(std::int32_t bootVersion);

// The version number of a boot page; kDefaultBootVersion when the page is
// shorter than the field.
std::int32_t BootVersion(std::span<const std::uint8_t> bootPage);

}  // namespace kestrav
