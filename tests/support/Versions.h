// Server versions by the names the tests' tables use ("SQL2000", "SQL2005",
// "SQL2008").
#pragma once

#include <stdexcept>
#include <string>

#include "format/Version.h"

namespace kestrav::test {

inline TSqlVersion VersionNamed(const std::string& name) {
  if (name == "SQL2000") return TSqlVersion::Sql2000;
  if (name == "SQL2005") return TSqlVersion::Sql2005;
  if (name == "SQL2008") return TSqlVersion::Sql2008;
  throw std::invalid_argument("no version " + name);
}

}  // namespace kestrav::test
