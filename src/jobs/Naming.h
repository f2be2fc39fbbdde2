// The names recovered files get: from the name a data file's page 32
// records, made safe by the one rule for names read from disk, and never
// over an existing file.
#pragma once

#include <optional>
#include <string>

namespace kestrav {

// The name a recovered file gets from the path its page 32 records: the
// base name, trimmed, made safe by SafeFileName; "" when the record names
// nothing (no base name, or only dots).
std::string RecoveredFileName(const std::string& recordedName);

// The name of the data file of head page file `head` whose page 32
// records `recordedName`: RecoveredFileName, else the head page file's
// name with ".mdf", ".ndf" for a secondary file (fileId > 1).
std::string DataFileNameFor(const std::string& head, const std::string& recordedName, std::int32_t fileId);

// Creates an empty new file in `folder` for `name`, exclusively, never
// over an existing one: `name`, else "stem-2.ext", "stem-3.ext", ...
// Its path, or nullopt when none could be created.
std::optional<std::string> ReserveNewFile(const std::string& folder, const std::string& name);

}  // namespace kestrav
