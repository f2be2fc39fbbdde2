// What `kestrav --version` prints: the program's version, the day it was
// built and the system it was built for.
#pragma once

#include <string>

namespace kestrav::cli {

// "kestrav VERSION (built YYYY-MM-DD, TARGET)" and a line end.
std::string VersionText();

}  // namespace kestrav::cli
