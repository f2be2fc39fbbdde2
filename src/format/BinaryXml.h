// The binary form in which SQL Server stores xml values, turned back into
// text. Pure: bytes in, UTF-8 text out.
//
// A value starts with 0xDF 0xFF, version 1 and the encoding token 0xB0 0x04
// (UTF-16LE). Then tokens (mb32: an unsigned number in 7-bit groups, least
// significant first, the top bit set on all but the last byte):
//   0xF0 name definition: mb32 character count, UTF-16LE characters; names
//        are numbered from 1 in order of definition
//   0xEF qualified name definition: mb32 namespace, prefix and local name
//        numbers (0: none); numbered from 1
//   0xF8 element: mb32 qualified name; its attributes follow
//   0xF6 attribute: mb32 qualified name; its value's text tokens follow
//   0xF5 end of the attributes (an element's content may also follow its
//        attributes directly)
//   0xF7 end of the element
//   0xF3 comment, 0xF2 CDATA section: a text token follows
//   0xF4 processing instruction: mb32 name number, a text token
//   0xE9 the defined names are forgotten
//   0x11 text: mb32 character count, UTF-16LE characters
// Other tokens (typed values of typed xml, document type declarations) are
// not decoded: the value is then given up with the reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrav {

// Sets Text to the value as the server writes it as text (an empty
// element as "<a />"; &, <, > and in attributes " escaped) and returns
// true; false with Problem when the bytes are not binary xml the program
// decodes. Every read is bounds-checked.
bool DecodeBinaryXml(std::span<const std::uint8_t> Bytes, std::string& Text, std::string& Problem);

}  // namespace kestrav
