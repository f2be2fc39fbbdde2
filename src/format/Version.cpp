#include "format/Version.h"

#include "platform/ByteReader.h"

namespace kestrav {

std::string VersionName(TSqlVersion version) {
  switch (version) {
    case TSqlVersion::Sql2005:
      return "SQL2005";
    case TSqlVersion::Sql2008:
      return "SQL2008";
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
      return std::nullopt;
  }
}

std::int32_t BootVersion(std::span<const std::uint8_t> bootPage) {
  const ByteReader r(bootPage);
  return r.Has(kBootVersionOffset, 2) ? r.U16(kBootVersionOffset) : kDefaultBootVersion;
}

}  // namespace kestrav
