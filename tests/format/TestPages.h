// Small hand-built data pages and records for the page index and record
// tests: a record writer that lays out status byte, fixed data, column
// count, null bitmap and variable-length part, and a page writer that
// places records and slot values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/FileStream.h"

namespace kestrav::test {

// "01 39 30" as bytes.
inline std::vector<std::uint8_t> HexBytes(const char* hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string b;
  while (in >> b) out.push_back(static_cast<std::uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
  return out;
}

constexpr std::uint8_t kHasVarPart = 0x20;

// One record as the server lays it out.
struct TRecordSpec {
  int Type = 0;                            // bits 1-3 of status byte A
  bool VarPart = true;                     // bit 5 of status byte A
  std::vector<std::uint8_t> Fixed;         // bytes 4 .. F-1
  std::uint16_t ColumnCount = 0;           // N
  std::vector<int> NullBits;               // 1-based bits set in the bitmap
  std::vector<std::vector<std::uint8_t>> Var;  // variable-length values
  std::vector<bool> OffRow;                // per Var entry: top bit of its end offset
  bool WriteVarCount = true;               // false: no V field at all (V is then what follows)
};

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> Le32(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  PutI32(b, 0, v);
  return b;
}

inline std::vector<std::uint8_t> Utf16(const std::string& ascii) {
  std::vector<std::uint8_t> b;
  for (char c : ascii) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  return b;
}

inline std::vector<std::uint8_t> BuildRecord(const TRecordSpec& spec) {
  std::vector<std::uint8_t> r;
  const std::uint8_t a = static_cast<std::uint8_t>(((spec.Type & 7) << 1) | (spec.VarPart ? kHasVarPart : 0) |
                                                   0x10 /* null bitmap present */);
  r.push_back(a);
  r.push_back(0);
  const std::size_t f = 4 + spec.Fixed.size();
  r.push_back(static_cast<std::uint8_t>(f));
  r.push_back(static_cast<std::uint8_t>(f >> 8));
  r.insert(r.end(), spec.Fixed.begin(), spec.Fixed.end());
  r.push_back(static_cast<std::uint8_t>(spec.ColumnCount));
  r.push_back(static_cast<std::uint8_t>(spec.ColumnCount >> 8));
  std::vector<std::uint8_t> bitmap((spec.ColumnCount + 7) / 8, 0);
  for (int bit : spec.NullBits)
    if (bit >= 1 && static_cast<std::size_t>(bit - 1) / 8 < bitmap.size())
      bitmap[(bit - 1) / 8] |= static_cast<std::uint8_t>(1 << ((bit - 1) % 8));
  r.insert(r.end(), bitmap.begin(), bitmap.end());
  if (!spec.WriteVarCount) return r;
  const std::size_t v = spec.Var.size();
  r.push_back(static_cast<std::uint8_t>(v));
  r.push_back(static_cast<std::uint8_t>(v >> 8));
  std::size_t end = r.size() + 2 * v;
  for (std::size_t j = 0; j < v; ++j) {
    end += spec.Var[j].size();
    std::uint16_t e = static_cast<std::uint16_t>(end & 0x7FFF);
    if (j < spec.OffRow.size() && spec.OffRow[j]) e |= 0x8000;
    r.push_back(static_cast<std::uint8_t>(e));
    r.push_back(static_cast<std::uint8_t>(e >> 8));
  }
  for (const auto& value : spec.Var) r.insert(r.end(), value.begin(), value.end());
  return r;
}

// An 8192-byte data page: header fields, records from byte 96 on, slots.
class TPageWriter {
 public:
  TPageWriter(std::int32_t ObjectId, std::int32_t PageNo) : page_(8192, 0) {
    page_[0] = 1;  // m_headerVersion
    page_[1] = 1;  // m_type: data page
    PutI32(page_, 24, ObjectId);
    PutI32(page_, 32, PageNo);
    PutU16(page_, 36, 1);
  }

  // Places the record at the next free byte and appends its slot.
  std::uint16_t Add(const std::vector<std::uint8_t>& record) {
    const std::uint16_t at = free_;
    std::copy(record.begin(), record.end(), page_.begin() + at);
    free_ = static_cast<std::uint16_t>(free_ + record.size());
    Slot(at);
    return at;
  }
  // Appends a slot holding `value` (0 for an empty slot, or a damaged one).
  void Slot(std::uint16_t value) {
    PutU16(page_, 8190 - 2 * slots_, value);
    ++slots_;
    PutU16(page_, 22, static_cast<std::uint16_t>(slots_));
  }
  void SetSlotCount(std::uint16_t n) { PutU16(page_, 22, n); }
  void SetIndexId(std::uint16_t id) { PutU16(page_, 6, id); }
  void SetTypeFlagBits(std::uint8_t bits) { page_[2] = bits; }
  void SetType(std::uint8_t type) { page_[1] = type; }
  std::vector<std::uint8_t>& Bytes() { return page_; }
  // The page as a page record of `recordSize` bytes (8196: sector number after it).
  std::vector<std::uint8_t> Record(int recordSize = 8192) const {
    std::vector<std::uint8_t> r = page_;
    r.resize(static_cast<std::size_t>(recordSize), 0);
    return r;
  }

 private:
  std::vector<std::uint8_t> page_;
  std::uint16_t free_ = 96;
  int slots_ = 0;
};

// Writes the records one after another to a new file.
inline bool WritePages(const std::string& path, const std::vector<std::vector<std::uint8_t>>& records) {
  TFileStream out;
  if (!out.Create(path)) return false;
  for (const auto& r : records)
    if (out.Write(r) != static_cast<std::int64_t>(r.size())) return false;
  return true;
}

}  // namespace kestrav::test
