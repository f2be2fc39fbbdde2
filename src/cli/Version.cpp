#include "cli/Version.h"

// The build passes these in; a build that does not still prints a line.
#ifndef KESTRAV_VERSION
#define KESTRAV_VERSION "unknown"
#endif
#ifndef KESTRAV_BUILD_DATE
#define KESTRAV_BUILD_DATE "unknown"
#endif
#ifndef KESTRAV_TARGET
#define KESTRAV_TARGET "unknown"
#endif

namespace kestrav::cli {

std::string VersionText() {
  return std::string("kestrav ") + KESTRAV_VERSION + " (built " + KESTRAV_BUILD_DATE + ", " + KESTRAV_TARGET + ")\n";
}

}  // namespace kestrav::cli
