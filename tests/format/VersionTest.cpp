#include "format/Version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrav {
namespace {

TEST(VersionOfBoot, Table) {
  const struct {
    int Boot;
    std::optional<std::string> Version;
  } rows[] = {{515, "SQL2000"}, {539, "SQL2000"}, {611, "SQL2005"}, {655, "SQL2008"}, {661, "SQL2008"},
              {590, "SQL2005"}, {598, "SQL2005"}, {607, "SQL2005"}, {612, std::nullopt}, {0, std::nullopt},
              {589, std::nullopt}, {600, std::nullopt},
              // SQL Server 2012 and later: the 2008 catalog with their changes
              {662, "SQL2008"}, {706, "SQL2008"}, {782, "SQL2008"}, {851, "SQL2008"}, {852, "SQL2008"},
              {868, "SQL2008"}, {869, "SQL2008"}, {895, "SQL2008"}, {904, "SQL2008"}, {950, "SQL2008"},
              {957, "SQL2008"}, {1999, "SQL2008"},
              // no server's: page 9 of a secondary file holds anything
              {2000, std::nullopt}, {21352, std::nullopt}, {65535, std::nullopt}};
  for (const auto& r : rows) {
    const auto version = VersionOfBoot(r.Boot);
    EXPECT_EQ(version ? std::optional<std::string>(VersionName(*version)) : std::nullopt, r.Version) << r.Boot;
  }
}

TEST(NewerCatalog, From662To1999) {
  for (const int boot : {539, 611, 655, 661, 2000, 21352, 0, -1}) EXPECT_FALSE(NewerCatalog(boot)) << boot;
  for (const int boot : {662, 706, 782, 851, 852, 868, 869, 895, 904, 950, 957, 1999})
    EXPECT_TRUE(NewerCatalog(boot)) << boot;
}

TEST(ProductOfBoot, Table) {
  const struct {
    int Boot;
    const char* Product;
  } rows[] = {{515, "SQL Server 7.0"},  {539, "SQL Server 2000"},    {611, "SQL Server 2005"},
              {655, "SQL Server 2008"}, {661, "SQL Server 2008 R2"}, {706, "SQL Server 2012"},
              {782, "SQL Server 2014"}, {851, "SQL Server 2016"},    {852, "SQL Server 2016"},
              {868, "SQL Server 2017"}, {869, "SQL Server 2017"},    {895, "SQL Server 2019"},
              {904, "SQL Server 2019"}, {950, "SQL Server 2022"},    {957, "SQL Server 2022"},
              {590, ""},                {705, ""},                   {958, ""},
              {21352, ""}};
  for (const auto& r : rows) EXPECT_EQ(ProductOfBoot(r.Boot), r.Product) << r.Boot;
}

TEST(BootVersion, NumberAtByte100) {
  std::vector<std::uint8_t> page(8192, 0);
  page[100] = 0x8F;  // 655
  page[101] = 0x02;
  EXPECT_EQ(BootVersion(page), 655);
  EXPECT_EQ(BootVersion(std::span<const std::uint8_t>(page).first(101)), kDefaultBootVersion);
}

}  // namespace
}  // namespace kestrav
