// The parts of file names that are the same on every system.
#include "platform/FileStream.h"

namespace kestrav {

// Case-sensitive. Matches greedily and, on a mismatch, goes back only to the latest '*', which is
// enough because earlier stars already matched as early as possible.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // Lets the star take one more character and retries what follows it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Attempt 0 gives ".partial", attempt 1 ".partial2".
std::string PartialName(const std::string& path, int attempt) {
  return path + ".partial" + (attempt > 0 ? std::to_string(attempt + 1) : std::string());
}

// A path that ends in a separator gives "".
std::string ExtractFileName(const std::string& path) {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace kestrav
