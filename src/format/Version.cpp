/*
 * Turns the boot version number of a boot page into a catalog layout and into a name for the user.
 * The layout lookup matches listed numbers first and then accepts a range of newer ones, while the
 * product table is separate, so a version can have a layout and no product name.
 */
#include "format/Version.h"

#include "platform/ByteReader.h"

namespace kestrav {

std::string VersionName(TSqlVersion version) {
  switch (version) {
    case TSqlVersion::Sql2005:
      return "SQL2005";
    case TSqlVersion::Sql2008:
      return "SQL2008";
    // Sql2000 has no case of its own and is named here.
    default:
      return "SQL2000";
  }
}

std::optional<TSqlVersion> VersionOfBoot(std::int32_t bootVersion) {
  switch (bootVersion) {
    case 515:
    case 539:
      return TSqlVersion::Sql2000;
    case 590:  // SQL Server 2005 pre-release builds: the 2005 catalog
    case 598:
    case 607:
    case 611:
      return TSqlVersion::Sql2005;
    case 655:
    case 661:
      return TSqlVersion::Sql2008;
    default:
      // Reached only by unlisted numbers: 700 gives Sql2008, 2000 gives nullopt.
      if (NewerCatalog(bootVersion)) return TSqlVersion::Sql2008;
      return std::nullopt;
  }
}

bool NewerCatalog(std::int32_t bootVersion) {
  return bootVersion > kLastSql2008Boot && bootVersion <= kHighestPlausibleBoot;
}

std::string ProductOfBoot(std::int32_t bootVersion) {
  const struct {
    std::int32_t First, Last;
    const char* Product;
  } products[] = {
      {515, 515, "SQL Server 7.0"},   {539, 539, "SQL Server 2000"},  {611, 611, "SQL Server 2005"},
      {655, 655, "SQL Server 2008"},  {660, 661, "SQL Server 2008 R2"}, {706, 706, "SQL Server 2012"},
      {782, 782, "SQL Server 2014"},  {851, 852, "SQL Server 2016"},  {868, 869, "SQL Server 2017"},
      {895, 904, "SQL Server 2019"},  {950, 957, "SQL Server 2022"},
  };
  // Both bounds are inclusive and the ranges do not overlap, so the order of the rows does not
  // matter.
  for (const auto& p : products)
    if (bootVersion >= p.First && bootVersion <= p.Last) return p.Product;
  return "";
}

std::string ExactVersionName(std::int32_t bootVersion) {
  const std::string number = "(" + std::to_string(bootVersion) + ")";
  const std::string product = ProductOfBoot(bootVersion);
  if (!product.empty()) return product + " " + number;
  // 700 has no product but has a layout, so it becomes "SQL2008 (700)".
  if (const auto version = VersionOfBoot(bootVersion)) return VersionName(*version) + " " + number;
  return number;
}

std::int32_t BootVersion(std::span<const std::uint8_t> bootPage) {
  const ByteReader r(bootPage);
  return r.Has(kBootVersionOffset, 2) ? r.U16(kBootVersionOffset) : kDefaultBootVersion;
}

}  // namespace kestrav
