// The command line's usage text and each command's help, as `kestrav
// --help` and `kestrav COMMAND --help` print them.
#pragma once

#include <map>
#include <string>

namespace kestrav::cli {

extern const char* const kUsage;
// Each command's help, by command name.
extern const std::map<std::string, std::string> kCommandHelp;
// What every command on a store's head page file shares.
extern const char* const kStoreOptionsHelp;

}  // namespace kestrav::cli
