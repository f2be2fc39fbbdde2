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
              {706, std::nullopt}, {589, std::nullopt}, {600, std::nullopt}};
  for (const auto& r : rows) {
    const auto version = VersionOfBoot(r.Boot);
    EXPECT_EQ(version ? std::optional<std::string>(VersionName(*version)) : std::nullopt, r.Version) << r.Boot;
  }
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
