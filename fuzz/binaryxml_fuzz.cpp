// DecodeBinaryXml on arbitrary bytes. Input: the value's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/BinaryXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that a read past the value's bytes is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string text, problem;
  const bool decoded = kestrav::DecodeBinaryXml(bytes, text, problem);
  // Text or a reason, never both.
  if (decoded != problem.empty() || (!decoded && !text.empty())) std::abort();
  return 0;
}
