// What allocation pages say of the pages of a file: the PFS bytes of a
// page (allocated, IAM page), an IAM page's single pages and extents, and
// how a candidate page agrees with what is known of its place. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrav {

// What is known of one page number of the file being assembled.
struct TPageMapEntry {
  std::int32_t OwnerId = 0;    // m_objId of the page's object as learned so far; 0 not known
  std::uint8_t Mark = 0;       // 10: a PFS page marked the page as an IAM page
  std::uint8_t Allocated = 0;  // 1 allocated, 0 free or not described, kPfsPending a PFS page
  std::uint8_t Linked = 0;     // 1: OwnerId came from a neighbour's previous or next pointer
};

// Allocated value of a PFS page's own entry until that PFS page is mapped:
// only a PFS page is mapped at such a place.
constexpr std::uint8_t kPfsPending = 255;
// Mark of a page that a PFS page marks as an IAM page.
constexpr std::uint8_t kIamMark = 10;
// Bits of a PFS byte.
constexpr std::uint8_t kPfsAllocated = 0x40;
constexpr std::uint8_t kPfsIamPage = 0x10;

constexpr std::int32_t kPfsInterval = 8088;  // pages described by one PFS page

// How one page of a candidate fragment agrees with what PageMap knows of
// its place.
enum class TPageVerdict { Pass, Fits, Conflict };

// The page (after its torn bits are restored) against the entry of the
// place it would take: PFS pages (m_objId 99), pages of another header
// version and places not known as allocated are passed over; a known
// owner fits when it is the page's m_objId (unless the place is an IAM
// page by its PFS byte and the page is not one) and conflicts when it
// differs and was learned from an IAM page; a place the PFS marks as an
// IAM page fits an IAM page and conflicts with any other.
TPageVerdict JudgePage(const TPageMapEntry& entry, std::uint8_t headerVersion, std::uint8_t type,
                       std::int32_t objId);

// The page-describing bytes of a PFS page: the record in slot 0 (offset at
// page byte 8190, length at record byte 2) after its 4-byte header, one
// byte per page. Empty when the record starts before byte 96, or when it
// or its length field reaches into slot 0's entry at byte 8190.
std::span<const std::uint8_t> PfsBytes(std::span<const std::uint8_t> page);

// What an IAM page says: the header record in slot 0 (its start page and
// eight single pages) and the extent bitmap record in slot 1.
struct TIamPage {
  // False when slot 0's offset is outside [96, 8096) or its record
  // reaches into slot 0's entry: nothing of the page is used.
  bool HasHeader = false;
  std::int32_t StartPage = 0;                 // 4 bytes at header + 40
  std::uint16_t StartFileId = 0;              // 2 bytes at header + 44: the file the page maps
  std::array<std::int32_t, 8> SinglePages{};  // 4 bytes at header + 46 + 6m
  std::array<std::uint16_t, 8> SingleFileIds{};  // 2 bytes at header + 50 + 6m
  // The bitmap after its 4-byte header, bit b of byte j standing for the
  // extent StartPage + 64j + 8b. Empty when there is no header, or slot 1's
  // offset is outside [96, 8096), or its record reaches into slot 1's
  // entry at byte 8188.
  std::span<const std::uint8_t> ExtentBits;
};
TIamPage ReadIamPage(std::span<const std::uint8_t> page);

// PFS pages of a file of `declaredPages` pages that hold no entry yet:
// page 1 and every multiple of 8088, all below declaredPages, ascending.
std::vector<std::int32_t> PfsPagesBelow(std::int32_t declaredPages);

// PFS pages the page check looks for in a file of `declaredPages` pages:
// with K = declaredPages / 8088 rounded (halves to even), plus 1 when
// declaredPages is not a multiple of 8088: page 1, then i * 8088 for i =
// 1 to K - 1 (the last may lie past the file's end; never past the largest
// page number, 2^31 - 1).
std::vector<std::int32_t> PfsPagesToCheck(std::int32_t declaredPages);

// GAM intervals: each holds kGamInterval pages (63904 extents of 8) and
// begins with its allocation pages: the GAM page at offset 2 (bit set:
// extent free), the SGAM page at 3 (bit set: mixed extent with a free
// page), the differential map at 6 and the minimal-logging map at 7.
constexpr std::int32_t kGamInterval = 511232;
// Page types of the allocation pages beside PFS and IAM pages.
struct AllocationPageType {
  static constexpr std::uint8_t Gam = 8;
  static constexpr std::uint8_t Sgam = 9;
  static constexpr std::uint8_t Diff = 16;
  static constexpr std::uint8_t MinLog = 17;
};

// The page type that stands at page number `pageNo` of a data file by the
// file's layout: 15 (file header) at page 0, 11 at PFS pages (page 1 and
// every multiple of 8088), 8, 9, 16 and 17 at offsets 2, 3, 6 and 7 of each
// GAM interval, 13 (boot page) at page 9 of a primary file; 0 elsewhere
// (and for negative numbers).
std::uint8_t LayoutPageType(std::int32_t pageNo, bool primary);

// True for the page types that only stand where LayoutPageType puts them.
bool IsLayoutPageType(std::uint8_t type);

// The extent bitmap of a GAM or SGAM page: the record in slot 1 after its
// 4-byte header, bit b of byte j standing for extent 8j + b of the page's
// interval. Empty when slot 1's offset is outside [96, 8096) or its record
// reaches into slot 1's entry.
std::span<const std::uint8_t> ExtentBitmap(std::span<const std::uint8_t> page);

// True when a page whose header carries (objId, indexId) belongs to the
// allocation unit that an IAM page carrying (iamObjId, iamIndexId) maps:
// the same fields; or a page of index field 0 under an IAM page of index
// field 1, since the data pages of a clustered table of the old form (SQL
// Server 2000, and tables kept from it) carry index field 0.
bool SameAllocationOwner(std::int32_t objId, std::uint16_t indexId, std::int32_t iamObjId,
                         std::uint16_t iamIndexId);

}  // namespace kestrav
