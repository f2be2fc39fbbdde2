// The server version that decides the catalog layouts, and how the boot
// page names it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrav {

// SQL Server 7 and 2000, 2005, 2008 and 2008 R2.
enum class TSqlVersion { Sql2000, Sql2005, Sql2008 };

// "SQL2000", "SQL2005" or "SQL2008".
std::string VersionName(TSqlVersion version);

// The boot page is page 9; the version is the 16-bit number at byte 100.
constexpr std::int32_t kBootPage = 9;
constexpr std::int32_t kBootVersionOffset = 100;
// The version assumed when the boot page cannot be read.
constexpr std::int32_t kDefaultBootVersion = 539;

// Sql2000 for 515 and 539, Sql2005 for 611 and the pre-release builds 590,
// 598 and 607, Sql2008 for 655 and 661; nullopt for any other version.
std::optional<TSqlVersion> VersionOfBoot(std::int32_t bootVersion);

// The version number of a boot page; kDefaultBootVersion when the page is
// shorter than the field.
std::int32_t BootVersion(std::span<const std::uint8_t> bootPage);

}  // namespace kestrav
