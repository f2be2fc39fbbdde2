// SQL Server data-file pages (7/2000, 2005, 2008 share the layout): the
// 96-byte page header, torn-page bits and the page checksum, the two facts
// read from the first pages of a primary file (its size in pages and its
// recorded path), and small helpers on page bytes and page numbers.
//
// A page is 8192 bytes: 16 sectors of 512 bytes, or 2048 little-endian
// 32-bit words. Callers holding an 8196-byte page record pass the whole
// record; only its first 8192 bytes are used. Every routine checks the
// length it is given: a short page gives the routine's failure result
// (False, 1, or no change), never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrav {

constexpr int kSectorSize = 512;
constexpr int kSectorsPerPage = 16;
constexpr int kPageSize = 8192;
constexpr std::size_t kPageHeaderSize = 96;
// A page record: a page followed by the 32-bit number of the sector where
// it began, the unit of a store's page files (a plain data file holds
// records of kPageSize bytes).
constexpr int kPageRecordSize = 8196;

// Page types (m_type) the program tells apart.
struct PageType {
  static constexpr std::uint8_t Data = 1;
  static constexpr std::uint8_t Index = 2;
  static constexpr std::uint8_t Text = 3;
  static constexpr std::uint8_t Iam = 10;
  static constexpr std::uint8_t Pfs = 11;
  static constexpr std::uint8_t Boot = 13;
  static constexpr std::uint8_t FileHeader = 15;
};
// m_objId of the allocation pages (file header, PFS, GAM, SGAM ...).
constexpr std::int32_t kAllocationPageOwner = 99;

// A page address as page headers store it: page number, then file id.
struct TPageId {
  std::int32_t PageNo = 0;   // bytes 0-3; page numbers are 32-bit signed throughout the program
  std::uint16_t FileId = 0;  // bytes 4-5
};

// Log sequence number (10 bytes): virtual log file, log block, slot.
struct TLsn {
  std::uint32_t FileSeq = 0;
  std::uint32_t BlockOffset = 0;
  std::uint16_t Slot = 0;
};

// Page bytes 0 to 95, field by field (offsets in comments).
struct TPageHeader {
  std::uint8_t m_headerVersion = 0;  // 0: 1 in every page the program accepts
  std::uint8_t m_type = 0;           // 1: a PageType
  std::uint8_t m_typeFlagBits = 0;   // 2
  std::uint8_t m_level = 0;          // 3: index level, 0 on data and leaf pages
  std::uint16_t m_flagBits = 0;      // 4: high byte low nibble 1 = torn-page bits, 2 = checksum
  std::uint16_t m_indexId = 0;       // 6: index id, or bits 48-63 of the allocation unit id
  TPageId m_prevPage;                // 8
  std::uint16_t pminlen = 0;         // 14: size of the fixed-length part of the records
  TPageId m_nextPage;                // 16
  std::uint16_t m_slotCnt = 0;       // 22
  std::int32_t m_objId = 0;          // 24: object id, or bits 16-47 of the allocation unit id
  std::uint16_t m_freeCnt = 0;       // 28
  std::uint16_t m_freeData = 0;      // 30: offset of the first free byte
  TPageId m_pageId;                  // 32: this page
  std::uint16_t m_reservedCnt = 0;   // 38
  TLsn m_lsn;                        // 40
  std::uint16_t m_xactReserved = 0;  // 50
  std::uint64_t m_xdesId = 0;        // 52: 6 bytes, little-endian
  std::uint16_t m_ghostRecCnt = 0;   // 58
  std::uint32_t m_tornBits = 0;      // 60: torn-page bits or checksum, as m_flagBits says
};

// Decodes the header. Throws FormatError when fewer than 96 bytes are given.
TPageHeader ParsePageHeader(std::span<const std::uint8_t> page);

// True when the page is intact as far as its own protection tells: all
// zero; torn-page bits whose pattern ends sectors 1 to 15; a checksum that
// matches; or no protection. False for a page shorter than 8192 bytes.
bool CheckPageIntegrity(std::span<const std::uint8_t> Page);

// True when the page carries torn-page bits or a checksum (m_flagBits).
bool PageHasProtection(std::span<const std::uint8_t> Page);
// True when the page is consistent in its own structure, for pages that
// carry neither torn-page bits nor a checksum: all zero; or a header whose
// fields are plausible (header version 1, a known page type, the free-data
// offset between the header and the slot array), every slot pointing
// inside the used area, every record's header and length consistent with
// the record format and ending within the used area, and the free count
// equal to the bytes neither records nor slots take. False for a page
// shorter than 8192 bytes. (A cut page, whose tail and with it the slot
// array came from other sectors, fails.)
bool CheckPageStructure(std::span<const std::uint8_t> Page);
// Restores the sector-end bits saved in m_tornBits when byte 5 has bit 0
// set and the pattern (byte 60 and 3) is 1 or 2; changes nothing otherwise
// (nor a page shorter than 8192 bytes). Check integrity first: afterwards
// the sector ends no longer carry the pattern.
void FixTornBits(std::span<std::uint8_t> Page);

// On page 0 of a data file: the file size in pages. In a file header
// record of variable-length columns (SQL Server 2005 and later) its size
// column; else the 32-bit value just before the first run of four 0xFF
// bytes at or after the start of the record in slot 0 (the maximum size of
// an unlimited file). Returns 0 with the count, or 1 with PageCount 0.
std::int32_t ReadFilePageCount(std::span<const std::uint8_t> Page, std::int32_t& PageCount);

// On page 32 of a primary data file: the path that the file list records
// for the file whose name ends in ".mdf" (any case), converted to code page
// 936, trimmed, with ".mdf" in lower case. Returns 0 with the name, or 1
// with an empty name. When a ".mdf" has no double-space padding before it
// within the record (a logical name that itself ends in ".mdf"), the search
// goes on with the next ".mdf".
// On page 0 of a data file of SQL Server 2005 and later: the file's
// logical name, as its file header record holds it ("" when it holds none).
std::string ReadLogicalFileName(std::span<const std::uint8_t> Page);

std::int32_t FindMdfFileName(std::span<const std::uint8_t> Page, std::string& FileName);

// Copies Source[Offset .. Offset + Count - 1] to Dest[0 .. Count - 1].
// Count 0 or less copies nothing. Throws FormatError, copying nothing, when
// the range lies outside Source or Count exceeds Dest.
void CopyBytes(std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
               std::int32_t Offset, std::int32_t Count);

// Maps a page-index number onto the page streams: StreamNo 0 is the data
// file stream, k >= 1 the (k - 1)th further stream; Position counts page
// records within it. StreamFirstPage holds each further stream's first
// page-index number, ascending. Always returns 0.
std::int32_t LocatePage(const std::vector<std::int32_t>& StreamFirstPage, std::int32_t PageNo,
                        std::int32_t& StreamNo, std::int32_t& Position);

// The m_objId (bits 16-47, signed) and m_indexId (bits 48-63) that pages of
// an allocation unit carry.
void SplitAllocUnitId(std::int64_t AllocUnitId, std::int32_t& ObjId, std::uint16_t& IndexId);

}  // namespace kestrav
