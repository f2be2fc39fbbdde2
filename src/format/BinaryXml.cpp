/*
 * Turns binary XML into XML text in one forward pass. Decode checks the header and then calls
 * Token until the bytes run out; each call consumes one token and its operands, and either changes
 * the name tables or adds to the output. Elements and attributes refer to names by number, so a
 * definition has to come before its use. A start tag is left unfinished until a later token shows
 * how it closes. Failures are thrown from any depth, and DecodeBinaryXml turns them into a false
 * result with a reason.
 */
#include "format/BinaryXml.h"

#include <vector>

#include "format/Values.h"
#include "platform/ByteReader.h"
#include "platform/Text.h"

namespace kestrav {

namespace {

enum : std::uint8_t {
  kText = 0x11,
  kFlushNames = 0xE9,
  kQNameDef = 0xEF,
  kNameDef = 0xF0,
  kCData = 0xF2,
  kComment = 0xF3,
  kProcessing = 0xF4,
  kEndAttributes = 0xF5,
  kAttribute = 0xF6,
  kEndElement = 0xF7,
  kElement = 0xF8,
};

struct TXmlFailure {
  std::string Reason;
};

// Numbers into the reader's name table, counted from 1; a Prefix of 0 means no prefix.
struct TQName {
  std::uint32_t Prefix = 0, Local = 0;
};

class TXmlReader {
 public:
  explicit TXmlReader(std::span<const std::uint8_t> bytes) : r_(bytes) {}

  std::string Decode() {
    // The size is tested first, so input shorter than five bytes is refused before any header byte
    // is read.
    if (r_.Size() < 5 || r_.U8(0) != 0xDF || r_.U8(1) != 0xFF || r_.U8(2) != 1 || r_.U8(3) != 0xB0 || r_.U8(4) != 4)
      throw TXmlFailure{"no binary xml header"};
    at_ = 5;
    while (at_ < static_cast<std::int64_t>(r_.Size())) Token();
    if (!open_.empty()) throw TXmlFailure{"element " + Name(open_.back()) + " not ended"};
    return out_;
  }

 private:
  std::uint8_t Byte() { return r_.U8(at_++); }

  // Reads a number of seven bits per byte, lowest bits first, where a set high bit means another
  // byte follows. AC 02 gives 0x2C + (2 << 7) = 300.
  std::uint32_t Mb32() {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = Byte();
      v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
    throw TXmlFailure{"number longer than 5 bytes at offset " + std::to_string(at_)};
  }

  // chars counts 16-bit units, so the text takes twice as many bytes. The count is widened before
  // doubling, which would otherwise wrap for large values.
  std::string Utf16(std::uint32_t chars) {
    const auto bytes = r_.Slice(at_, 2 * static_cast<std::int64_t>(chars));
    at_ += 2 * static_cast<std::int64_t>(chars);
    return Utf16LeToUtf8(bytes);
  }

  std::string Name(const TQName& q) const {
    const auto name = [&](std::uint32_t n) -> std::string {
      if (n == 0) return "";
      if (n > names_.size()) throw TXmlFailure{"name " + std::to_string(n) + " not defined"};
      return names_[n - 1];
    };
    const std::string prefix = name(q.Prefix);
    return prefix.empty() ? name(q.Local) : prefix + ":" + name(q.Local);
  }

  TQName QName() {
    // Unlike a prefix, a qualified name has no "none" value, so 0 is refused along with numbers
    // past the table.
    const std::uint32_t n = Mb32();
    if (n == 0 || n > qnames_.size()) throw TXmlFailure{"qualified name " + std::to_string(n) + " not defined"};
    return qnames_[n - 1];
  }

  // A text token's characters; escapes as the text of content or of an
  // attribute value.
  std::string TextToken(bool attribute) {
    if (Byte() != kText) throw TXmlFailure{"text expected at offset " + std::to_string(at_ - 1)};
    const std::string text = Utf16(Mb32());
    std::string out;
    // Works byte by byte on UTF-8: the four characters escaped are ASCII and cannot occur inside a
    // longer sequence. A quote needs escaping only where it would end an attribute value.
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
      }
    }
    return out;
  }

  void CloseStartTag() {
    if (inStartTag_) out_ += ">";
    inStartTag_ = false;
  }

  bool NextIs(std::uint8_t token) const {
    return at_ < static_cast<std::int64_t>(r_.Size()) && r_.U8(at_) == token;
  }

  void Token() {
    const std::int64_t start = at_;
    const std::uint8_t t = Byte();
    switch (t) {
      case kNameDef:
        names_.push_back(Utf16(Mb32()));
        return;
      case kQNameDef: {
        // The value is dropped, but it must be read to bring at_ to the prefix number.
        Mb32();  // the namespace: declared by its xmlns attribute
        TQName q;
        q.Prefix = Mb32();
        q.Local = Mb32();
        qnames_.push_back(q);
        return;
      }
      case kFlushNames:
        // Both tables go together, since qualified names hold numbers into names_. The next
        // definition of each kind is number 1 again.
        names_.clear();
        qnames_.clear();
        return;
      case kElement: {
        CloseStartTag();
        const TQName q = QName();
        out_ += "<" + Name(q);
        open_.push_back(q);
        inStartTag_ = true;
        return;
      }
      case kAttribute: {
        if (!inStartTag_) throw TXmlFailure{"attribute outside a start tag at offset " + std::to_string(start)};
        out_ += " " + Name(QName()) + "=\"";
        while (NextIs(kText)) out_ += TextToken(true);
        out_ += "\"";
        return;
      }
      case kEndAttributes:
        return;  // the tag is closed by what follows
      case kEndElement:
        if (open_.empty()) throw TXmlFailure{"end of an element never begun at offset " + std::to_string(start)};
        // A tag still unfinished here had no content, so element a comes out as <a />; otherwise a
        // full end tag is written.
        if (inStartTag_)
          out_ += " />";
        else
          out_ += "</" + Name(open_.back()) + ">";
        inStartTag_ = false;
        open_.pop_back();
        return;
      case kText:
        // Steps back because TextToken reads the token byte itself.
        --at_;
        CloseStartTag();
        out_ += TextToken(false);
        return;
      case kComment:
        CloseStartTag();
        out_ += "<!--" + Utf16Text() + "-->";
        return;
      case kCData:
        CloseStartTag();
        out_ += "<![CDATA[" + Utf16Text() + "]]>";
        return;
      case kProcessing: {
        CloseStartTag();
        const std::uint32_t n = Mb32();
        // The target is a plain name, not a qualified one, so it is looked up with prefix 0.
        const std::string target = Name({0, n});
        out_ += "<?" + target + " " + Utf16Text() + "?>";
        return;
      }
      default:
        // An unknown token ends the decoding: without its length the start of the next one cannot
        // be found.
        throw TXmlFailure{"token " + HexLiteral(std::span<const std::uint8_t>(&t, 1)) + " at offset " +
                          std::to_string(start) + " not decoded"};
    }
  }

  // A text token's characters as they are.
  std::string Utf16Text() {
    if (Byte() != kText) throw TXmlFailure{"text expected at offset " + std::to_string(at_ - 1)};
    return Utf16(Mb32());
  }

  ByteReader r_;
  std::int64_t at_ = 0;
  std::string out_;
  std::vector<std::string> names_;
  std::vector<TQName> qnames_;
  // Elements begun and not yet ended, innermost last; Decode fails if any remain at the end.
  std::vector<TQName> open_;
  bool inStartTag_ = false;
};

}  // namespace

// On success Text holds the whole document and Problem is empty. On failure Text is empty, with no
// partial output, and Problem gives the reason.
bool DecodeBinaryXml(std::span<const std::uint8_t> Bytes, std::string& Text, std::string& Problem) {
  Text.clear();
  Problem.clear();
  try {
    Text = TXmlReader(Bytes).Decode();
    return true;
  } catch (const TXmlFailure& f) {
    Problem = f.Reason;
  } catch (const FormatError& e) {
    Problem = std::string("binary xml cut short: ") + e.what();
  }
  Text.clear();
  return false;
}

}  // namespace kestrav
