/*
 * Turns a column list written as text, such as "id int not null, name nvarchar(50)", into column
 * definitions with types, lengths and record offsets, or into one error that gives the problem,
 * the column's number and the word at fault. The tokenizer cuts the text on demand, and the parser
 * keeps one token of lookahead in token_: a parsing step finds its first token there and leaves
 * the one after its last. Columns are gathered in the order written and laid out in one pass at
 * the end, since an offset depends on the columns before it. The first error stops the parse, and
 * the columns read so far are dropped. A parser serves one Parse call, because its place in the
 * text and its columns live in its fields.
 */
#include "format/GivenSchema.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "format/TypeCodes.h"

namespace kestrav {

namespace {

enum class TTokenKind { Word, Quoted, Number, Open, Close, Comma, End, Other };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;  // Word, Number, Other: as written; Quoted: the name inside, unescaped
};

// Splits the text into tokens; an unclosed [ or " ends it with Error set.
class TTokens {
 public:
  explicit TTokens(const std::string& text) : text_(text) {}

  // The next token; Unclosed set when a quoted name runs to the end.
  TToken Next() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    // The end is returned again on every further call, so a caller may ask past it. Unclosed()
    // tells this end from the one an unclosed name causes.
    if (at_ >= text_.size()) return {TTokenKind::End, ""};
    const char c = text_[at_];
    if (c == '(') return Single(TTokenKind::Open);
    if (c == ')') return Single(TTokenKind::Close);
    if (c == ',') return Single(TTokenKind::Comma);
    if (c == '[' || c == '"') return QuotedName(c, c == '[' ? ']' : '"');
    // A digit is tested before a word start, so "1abc" gives the Number "1" and then the Word
    // "abc". The casts to unsigned char matter: the cctype functions are undefined for a negative
    // char.
    if (std::isdigit(static_cast<unsigned char>(c))) return Run(TTokenKind::Number, [](unsigned char d) { return std::isdigit(d) != 0; });
    if (WordStart(static_cast<unsigned char>(c)))
      return Run(TTokenKind::Word, [](unsigned char d) { return WordStart(d) || std::isdigit(d) || d == '$'; });
    // One character (a whole UTF-8 sequence) that belongs nowhere.
    std::size_t end = at_ + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    // The whole UTF-8 sequence is taken so that an error message never shows half a character.
    // Inside brackets or double quotes such characters are part of the name and do not come here.
    TToken t{TTokenKind::Other, text_.substr(at_, end - at_)};
    at_ = end;
    return t;
  }
  bool Unclosed() const { return unclosed_; }
  std::string Opener() const { return opener_; }

 private:
  // Letters, _, @, # and every byte of a non-ASCII character start a word.
  static bool WordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c >= 0x80; }
  TToken Single(TTokenKind kind) { return {kind, std::string(1, text_[at_++])}; }
  template <typename Pred>
  TToken Run(TTokenKind kind, Pred more) {
    const std::size_t from = at_;
    while (at_ < text_.size() && more(static_cast<unsigned char>(text_[at_]))) ++at_;
    return {kind, text_.substr(from, at_ - from)};
  }
  // Reads a name from its opening mark. A doubled closing mark stands for one such character in
  // the name: [a]]b] gives a]b, and "a""b" gives a"b. An opening [ inside brackets is an ordinary
  // character.
  TToken QuotedName(char open, char close) {
    std::string name;
    ++at_;
    while (at_ < text_.size()) {
      if (text_[at_] == close) {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == close) {
          name += close;
          at_ += 2;
          continue;
        }
        ++at_;
        return {TTokenKind::Quoted, name};
      }
      name += text_[at_++];
    }
    // The text is used up here, so what was read of the name is dropped and End returned. The flag
    // is not cleared again: the parser sees a plain End and must ask Unclosed() to report the
    // right problem.
    unclosed_ = true;
    opener_ = std::string(1, open);
    return {TTokenKind::End, ""};
  }

  // A reference, not a copy: the text must outlive the tokenizer. Tokens hold their own strings
  // and do not depend on it.
  const std::string& text_;
  std::size_t at_ = 0;
  bool unclosed_ = false;
  std::string opener_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a name of 3 two-byte
// letters counts 3, not 6.
std::int64_t Characters(const std::string& text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// How a type takes its size.
enum class TSizeKind {
  None,      // no size
  Length,    // (n) from 1 to Most, or (max) when Max
  Decimal,   // (p[,s])
  Float,     // (n) 1..53
  Fraction,  // (n) 0..7
};

// One row per type name. How Bytes and Most are read depends on Size, so a new row must fill them
// as the matching case of TParser::Size expects.
struct TTypeInfo {
  const char* Name;
  std::int32_t Code;
  std::int32_t Bytes;  // fixed size; for Length: bytes per unit
  TSizeKind Size;
  std::int32_t Most;   // Length: the largest n
  bool Max;            // Length: (max) allowed
  TSqlVersion Since;
};

// Names must be in lower case, because FindType lowers only the name it is given. For the Fraction
// types Bytes is what is added to the time part: 0 for time, 3 for datetime2, 5 for
// datetimeoffset. The decimals have 0, as their length comes from the precision alone.
constexpr TTypeInfo kTypes[] = {
    {"int", TypeCode::Int, 4, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"bigint", TypeCode::BigInt, 8, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"smallint", TypeCode::SmallInt, 2, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"tinyint", TypeCode::TinyInt, 1, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"bit", TypeCode::Bit, 1, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"money", TypeCode::Money, 8, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"smallmoney", TypeCode::SmallMoney, 4, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"real", TypeCode::Real, 4, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"float", TypeCode::Float, 8, TSizeKind::Float, 0, false, TSqlVersion::Sql2000},
    {"datetime", TypeCode::DateTime, 8, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"smalldatetime", TypeCode::SmallDateTime, 4, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"uniqueidentifier", TypeCode::UniqueIdentifier, 16, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"text", TypeCode::Text, 16, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"ntext", TypeCode::NText, 16, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"image", TypeCode::Image, 16, TSizeKind::None, 0, false, TSqlVersion::Sql2000},
    {"char", TypeCode::Char, 1, TSizeKind::Length, 8000, false, TSqlVersion::Sql2000},
    {"varchar", TypeCode::VarChar, 1, TSizeKind::Length, 8000, true, TSqlVersion::Sql2000},
    {"nchar", TypeCode::NChar, 2, TSizeKind::Length, 4000, false, TSqlVersion::Sql2000},
    {"nvarchar", TypeCode::NVarChar, 2, TSizeKind::Length, 4000, true, TSqlVersion::Sql2000},
    {"binary", TypeCode::Binary, 1, TSizeKind::Length, 8000, false, TSqlVersion::Sql2000},
    {"varbinary", TypeCode::VarBinary, 1, TSizeKind::Length, 8000, true, TSqlVersion::Sql2000},
    {"decimal", TypeCode::Decimal, 0, TSizeKind::Decimal, 0, false, TSqlVersion::Sql2000},
    {"numeric", TypeCode::Numeric, 0, TSizeKind::Decimal, 0, false, TSqlVersion::Sql2000},
    {"date", TypeCode::Date, 3, TSizeKind::None, 0, false, TSqlVersion::Sql2008},
    {"time", TypeCode::Time, 0, TSizeKind::Fraction, 0, false, TSqlVersion::Sql2008},
    {"datetime2", TypeCode::DateTime2, 3, TSizeKind::Fraction, 0, false, TSqlVersion::Sql2008},
    {"datetimeoffset", TypeCode::DateTimeOffset, 5, TSizeKind::Fraction, 0, false, TSqlVersion::Sql2008},
};

const TTypeInfo* FindType(const std::string& name) {
  const std::string lower = Lower(name);
  for (const TTypeInfo& t : kTypes)
    if (lower == t.Name) return &t;
  return nullptr;
}

bool IsCharacterType(std::int32_t code) {
  return code == TypeCode::Char || code == TypeCode::VarChar || code == TypeCode::Text || code == TypeCode::NChar ||
         code == TypeCode::NVarChar || code == TypeCode::NText;
}

// Bytes of a decimal of precision p; of the time part of scale n.
std::int32_t DecimalBytes(std::int32_t p) { return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17; }
std::int32_t TimeBytes(std::int32_t n) { return n <= 2 ? 3 : n <= 4 ? 4 : 5; }

// A size as written: digits only, at most 9 of them; -1 otherwise.
std::int64_t SizeValue(const TToken& t) {
  // The limit of 9 digits keeps std::stoll from throwing on an overflow, and lets callers narrow
  // the value to 32 bits. Leading zeros count as digits too.
  if (t.Kind != TTokenKind::Number || t.Text.size() > 9) return -1;
  return std::stoll(t.Text);
}

class TParser {
 public:
  TParser(const std::string& text, TSqlVersion version, std::int32_t collation)
      : tokens_(text), version_(version), collation_(collation) {}

  TGivenSchema Parse() {
    TGivenSchema schema;
    token_ = tokens_.Next();
    // A text that is only an unclosed name, such as "[id", also starts with End. It is let through
    // here so that Column reports it as Unclosed and not as Empty.
    if (token_.Kind == TTokenKind::End && !tokens_.Unclosed()) return Fail(TSchemaProblem::Empty, 0, "");
    // Names are kept in lower case, so "Id int, ID int" fails at column 2, with the name as
    // written there.
    std::set<std::string> names;
    for (;;) {
      const std::int32_t column = static_cast<std::int32_t>(columns_.size()) + 1;
      // Tested before the column is read, so one comma too many after the last allowed column
      // gives this error whatever follows it.
      if (column > kMaxGivenColumns) {
        TGivenSchema failed = Fail(TSchemaProblem::TooManyColumns, 0, "");
        failed.Error->High = kMaxGivenColumns;
        return failed;
      }
      TColumnDef def;
      // On failure Column has already put the error in schema. On success it leaves schema alone
      // and fills def.
      if (!Column(column, def, schema)) return schema;
      if (!names.insert(Lower(def.Name)).second) return Fail(TSchemaProblem::DuplicateName, column, def.Name);
      columns_.push_back(def);
      if (token_.Kind == TTokenKind::End) {
        // Reached for text like "a int [b": the column itself is whole, but the End after it came
        // from an unclosed name.
        if (tokens_.Unclosed()) return Fail(TSchemaProblem::Unclosed, column, tokens_.Opener());
        break;
      }
      if (token_.Kind != TTokenKind::Comma) return Fail(TSchemaProblem::Unexpected, column, token_.Text);
      // After a comma a column must follow. With "a int," the next token is End, and Column fails
      // with NameMissing for column 2.
      token_ = tokens_.Next();
    }
    return LayOut();
  }

 private:
  TGivenSchema Fail(TSchemaProblem problem, std::int32_t column, const std::string& word, std::int64_t low = 0,
                    std::int64_t high = 0) {
    TGivenSchema schema;
    schema.Error = TSchemaError{problem, column, word, low, high};
    return schema;
  }

  // One definition, from its name to the token after it (left in token_).
  bool Column(std::int32_t column, TColumnDef& def, TGivenSchema& failed) {
    // Writes the error and returns false, so that a failing step can be a single return statement.
    // Size receives it for the same use.
    const auto fail = [&](TSchemaProblem problem, const std::string& word, std::int64_t low = 0,
                          std::int64_t high = 0) {
      failed = Fail(problem, column, word, low, high);
      return false;
    };
    // For places where End is not expected: an unclosed name is the real cause when there is one,
    // and it goes before the problem given.
    const auto unclosedOr = [&](TSchemaProblem problem, const std::string& word) {
      return tokens_.Unclosed() ? fail(TSchemaProblem::Unclosed, tokens_.Opener()) : fail(problem, word);
    };
    if (token_.Kind != TTokenKind::Word && token_.Kind != TTokenKind::Quoted)
      return unclosedOr(TSchemaProblem::NameMissing, token_.Text);
    def.Name = token_.Text;
    // Only a quoted name can be empty, as in [] or "".
    if (def.Name.empty()) return fail(TSchemaProblem::NameMissing, "");
    if (Characters(def.Name) > kMaxColumnNameLength)
      return fail(TSchemaProblem::NameTooLong, def.Name, 0, kMaxColumnNameLength);
    token_ = tokens_.Next();
    if (token_.Kind != TTokenKind::Word) {
      // A type must be a bare word: [int] is refused even though int is known.
      if (token_.Kind == TTokenKind::Quoted) return fail(TSchemaProblem::UnknownType, token_.Text);
      return unclosedOr(TSchemaProblem::TypeMissing, def.Name);
    }
    const std::string typeName = token_.Text;
    const TTypeInfo* type = FindType(typeName);
    if (!type) return fail(TSchemaProblem::UnknownType, typeName);
    // Relies on the enumerators of TSqlVersion being in ascending order of version.
    if (static_cast<int>(version_) < static_cast<int>(type->Since))
      return fail(TSchemaProblem::TypeNotInVersion, typeName);
    def.TypeCode = type->Code;
    // Size may still change both codes, for a float that is stored as real.
    def.UserType = type->Code;
    token_ = tokens_.Next();

    // The size in parentheses, when written.
    std::vector<TToken> size;
    if (token_.Kind == TTokenKind::Open) {
      if (type->Size == TSizeKind::None) return fail(TSchemaProblem::SizeNotAllowed, typeName);
      // Gathers everything up to the first closing parenthesis without judging it. Size checks the
      // tokens, and can then quote them in its error.
      for (token_ = tokens_.Next(); token_.Kind != TTokenKind::Close; token_ = tokens_.Next()) {
        if (token_.Kind == TTokenKind::End) return fail(TSchemaProblem::Unclosed, "(");
        size.push_back(token_);
      }
      token_ = tokens_.Next();
      // Empty parentheses are refused here because Size takes an empty list to mean that no size
      // was written, and would use the default.
      if (size.empty()) return fail(TSchemaProblem::SizeInvalid, "()", 1, SizeBound(*type));
    }
    if (!Size(*type, typeName, size, def, fail)) return false;

    // NULL or NOT NULL.
    if (token_.Kind == TTokenKind::Word && Lower(token_.Text) == "not") {
      token_ = tokens_.Next();
      if (token_.Kind != TTokenKind::Word || Lower(token_.Text) != "null")
        return fail(TSchemaProblem::Unexpected, token_.Kind == TTokenKind::End ? "NOT" : token_.Text);
      // Bit 1 of TypeStat marks NOT NULL. A column with NULL, or with neither, leaves it clear and
      // so is nullable.
      def.TypeStat |= 1;
      token_ = tokens_.Next();
    } else if (token_.Kind == TTokenKind::Word && Lower(token_.Text) == "null") {
      token_ = tokens_.Next();
    }
    // Anything else after the definition, such as a default or a key clause, is refused and not
    // skipped. Parse therefore goes on with a comma or the end.
    if (token_.Kind != TTokenKind::Comma && token_.Kind != TTokenKind::End)
      return fail(TSchemaProblem::Unexpected, token_.Text);
    // Other types keep the default collation id, since the given collation concerns character data
    // only.
    if (IsCharacterType(def.TypeCode)) def.CollationId = collation_;
    return true;
  }

  static std::int64_t SizeBound(const TTypeInfo& type) {
    switch (type.Size) {
      case TSizeKind::Length: return type.Most;
      case TSizeKind::Decimal: return 38;
      case TSizeKind::Float: return 53;
      case TSizeKind::Fraction: return 7;
      case TSizeKind::None: return 0;
    }
    return 0;
  }

  // Checks the written size and sets the length, and precision and scale where the type has them.
  // An empty size means none was written, and the type's default is used. It is a template because
  // fail is a lambda, whose type cannot be named.
  template <typename Fail>
  bool Size(const TTypeInfo& type, const std::string& typeName, const std::vector<TToken>& size, TColumnDef& def,
            const Fail& fail) {
    // Joins the tokens again for the error message. Spaces between them are lost: "( 10 . 5 )" is
    // quoted as "10.5".
    const auto text = [&](std::size_t from, std::size_t to) {
      std::string t;
      for (std::size_t i = from; i < to && i < size.size(); ++i) t += size[i].Text;
      return t;
    };
    const bool given = !size.empty();
    switch (type.Size) {
      case TSizeKind::None:
        def.Length = type.Bytes;
        return true;
      case TSizeKind::Length: {
        // Without a size the length is 1 unit: char takes 1 byte, nchar 2.
        std::int64_t n = 1;
        if (given && size.size() == 1 && size[0].Kind == TTokenKind::Word && Lower(size[0].Text) == "max") {
          if (!type.Max) return fail(TSchemaProblem::MaxNotAllowed, typeName);
          if (version_ == TSqlVersion::Sql2000) return fail(TSchemaProblem::TypeNotInVersion, typeName + "(max)");
          // -1 stands for (max), so code that adds up lengths must not take it as a byte count.
          def.Length = -1;
          return true;
        }
        if (given) {
          // A size of more than one token becomes -1 and fails the range check: "-5" arrives as
          // "-" and "5", and is quoted whole.
          n = size.size() == 1 ? SizeValue(size[0]) : -1;
          if (n < 1 || n > type.Most) return fail(TSchemaProblem::SizeInvalid, text(0, size.size()), 1, type.Most);
        }
        // Cannot overflow, as n is at most Most: nvarchar(4000) gives 4000 * 2 = 8000 bytes.
        def.Length = static_cast<std::int32_t>(n) * type.Bytes;
        return true;
      }
      case TSizeKind::Decimal: {
        // decimal without a size is decimal(18,0), which takes 9 bytes.
        std::int64_t p = 18, s = 0;
        if (given) {
          // (10,2) arrives as three tokens: number, comma, number. "10.5" also makes three, but
          // the middle one is no comma, so p becomes -1 and the size is refused.
          const bool withScale = size.size() == 3 && size[1].Kind == TTokenKind::Comma;
          p = withScale || size.size() == 1 ? SizeValue(size[0]) : -1;
          if (p < 1 || p > 38) return fail(TSchemaProblem::SizeInvalid, withScale ? size[0].Text : text(0, size.size()), 1, 38);
          if (withScale) {
            s = SizeValue(size[2]);
            // The scale is bound by the precision, not by 38: decimal(5,6) fails with a high bound
            // of 5.
            if (s < 0 || s > p) return fail(TSchemaProblem::ScaleInvalid, size[2].Text, 0, p);
          }
        }
        def.Precision = static_cast<std::int32_t>(p);
        def.Scale = static_cast<std::int32_t>(s);
        def.Length = DecimalBytes(def.Precision);
        return true;
      }
      case TSizeKind::Float: {
        std::int64_t n = 53;
        if (given) {
          n = size.size() == 1 ? SizeValue(size[0]) : -1;
          if (n < 1 || n > 53) return fail(TSchemaProblem::SizeInvalid, text(0, size.size()), 1, 53);
        }
        // float(1) to float(24) is real.
        if (n <= 24) {
          // Both codes change together, so float(24) cannot be told from real afterwards.
          // float(25) stays float with 8 bytes.
          def.TypeCode = def.UserType = TypeCode::Real;
          def.Length = 4;
          def.Precision = 24;
        } else {
          def.Length = 8;
          def.Precision = 53;
        }
        return true;
      }
      case TSizeKind::Fraction: {
        std::int64_t n = 7;
        if (given) {
          n = size.size() == 1 ? SizeValue(size[0]) : -1;
          if (n < 0 || n > 7) return fail(TSchemaProblem::SizeInvalid, text(0, size.size()), 0, 7);
        }
        def.Scale = static_cast<std::int32_t>(n);
        // datetime2(7) takes 5 + 3 = 8 bytes, datetimeoffset(3) 4 + 5 = 9, and time(0) 3 + 0 = 3.
        def.Length = TimeBytes(def.Scale) + type.Bytes;
        return true;
      }
    }
    return true;
  }

  TGivenSchema LayOut() {
    // Sets the offsets in columns_ itself and returns the end of the fixed data, from which the
    // row's size is worked out.
    const std::int64_t next = LayOutColumns(columns_);
    // The fixed part of a record: its header and fixed data, the column
    // count and the null bitmap.
    const std::int64_t fixedPart = next + 2 + (static_cast<std::int64_t>(columns_.size()) + 7) / 8;
    // For 9 int columns the sum is 4 + 36 = 40 for header and data, 2 for the count and 2 for the
    // bitmap: 44. Data of variable columns is not counted.
    if (fixedPart > kMaxFixedRowBytes) return Fail(TSchemaProblem::RowTooLong, 0, "", fixedPart, kMaxFixedRowBytes);
    TGivenSchema schema;
    schema.Columns = std::move(columns_);
    return schema;
  }

  TTokens tokens_;
  TSqlVersion version_;
  std::int32_t collation_;
  TToken token_;
  std::vector<TColumnDef> columns_;
};

}  // namespace

// Numbers the columns from 1 in their order and gives each its place. For int, bit, varchar(10),
// bit the offsets are 4, 8, -1 and 8, with the second bit at position 1, and 9 is returned.
// Earlier values of these fields are overwritten.
std::int32_t LayOutColumns(std::vector<TColumnDef>& Columns) {
  // Fixed data starts at 4, after the record's 4-byte header. bitsInByte starts at 8, as if a byte
  // were full, so the first bit column opens one.
  std::int32_t next = 4, bitByte = 0, bitsInByte = 8, var = 0, id = 0;
  for (TColumnDef& d : Columns) {
    d.ColumnId = ++id;
    d.NullBit = id;
    d.BitPos = 0;
    if (GroupOf(d.TypeCode) == TColumnGroup::Variable) {
      // A negative offset marks a variable column: -1 is the first of them, -2 the second. It
      // takes no room in the fixed data.
      d.Offset = -(++var);
    } else if (d.TypeCode == TypeCode::Bit) {
      // Up to 8 bit columns share a byte, even with other columns between them. The byte sits
      // where the first of them falls, and the ninth opens a new one.
      if (bitsInByte == 8) {
        bitByte = next++;
        bitsInByte = 0;
      }
      d.Offset = bitByte;
      d.BitPos = bitsInByte++;
    } else {
      d.Offset = next;
      // A negative length counts as 0, so that it cannot move the next offset back over earlier
      // columns.
      next += std::max(d.Length, 0);
    }
  }
  return next;
}

// The parser lives only for this statement, so its reference to Text stays valid throughout.
TGivenSchema ParseGivenSchema(const std::string& Text, TSqlVersion Version, std::int32_t CollationId) {
  return TParser(Text, Version, CollationId).Parse();
}

}  // namespace kestrav
