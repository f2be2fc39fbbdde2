// Column type codes (xtype) as the catalogs store them, and how a record
// holds each: in its fixed-length part, in its variable-length part, or not
// at all (a type the program does not decode).
#pragma once

#include <cstdint>

namespace kestrav {

struct TypeCode {
  static constexpr std::int32_t Image = 34;
  static constexpr std::int32_t Text = 35;
  static constexpr std::int32_t UniqueIdentifier = 36;
  static constexpr std::int32_t Date = 40;
  static constexpr std::int32_t Time = 41;
  static constexpr std::int32_t DateTime2 = 42;
  static constexpr std::int32_t DateTimeOffset = 43;
  static constexpr std::int32_t TinyInt = 48;
  static constexpr std::int32_t SmallInt = 52;
  static constexpr std::int32_t Int = 56;
  static constexpr std::int32_t SmallDateTime = 58;
  static constexpr std::int32_t Real = 59;
  static constexpr std::int32_t Money = 60;
  static constexpr std::int32_t DateTime = 61;
  static constexpr std::int32_t Float = 62;
  static constexpr std::int32_t SqlVariant = 98;
  static constexpr std::int32_t NText = 99;
  static constexpr std::int32_t Bit = 104;
  static constexpr std::int32_t Decimal = 106;
  static constexpr std::int32_t Numeric = 108;
  static constexpr std::int32_t SmallMoney = 122;
  static constexpr std::int32_t BigInt = 127;
  static constexpr std::int32_t VarBinary = 165;
  static constexpr std::int32_t VarChar = 167;
  static constexpr std::int32_t Binary = 173;
  static constexpr std::int32_t Char = 175;
  static constexpr std::int32_t Timestamp = 189;
  static constexpr std::int32_t NVarChar = 231;
  static constexpr std::int32_t NChar = 239;
  static constexpr std::int32_t ClrType = 240;  // CLR types: hierarchyid, geometry, geography
  static constexpr std::int32_t Xml = 241;
};

// User types (xusertype / utype) the program tells apart.
struct UserType {
  static constexpr std::int32_t HierarchyId = 128;  // the one CLR type that has a text
  static constexpr std::int32_t Sysname = 256;      // nvarchar(128) of the catalogs' name columns
};

enum class TColumnGroup { Fixed, Variable, Other };

constexpr TColumnGroup GroupOf(std::int32_t typeCode) {
  switch (typeCode) {
    case TypeCode::UniqueIdentifier: case TypeCode::Date: case TypeCode::Time: case TypeCode::DateTime2:
    case TypeCode::DateTimeOffset: case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int:
    case TypeCode::SmallDateTime: case TypeCode::Real: case TypeCode::Money: case TypeCode::DateTime:
    case TypeCode::Float: case TypeCode::Bit: case TypeCode::Decimal: case TypeCode::Numeric:
    case TypeCode::SmallMoney: case TypeCode::BigInt: case TypeCode::Binary: case TypeCode::Char:
    case TypeCode::Timestamp: case TypeCode::NChar:
      return TColumnGroup::Fixed;
    case TypeCode::Image: case TypeCode::Text: case TypeCode::NText: case TypeCode::VarBinary:
    case TypeCode::VarChar: case TypeCode::NVarChar: case TypeCode::ClrType: case TypeCode::Xml:
      return TColumnGroup::Variable;
    default:
      return TColumnGroup::Other;
  }
}

}  // namespace kestrav
