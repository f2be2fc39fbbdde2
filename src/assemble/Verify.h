// The verifier: a written data file judged page by page against what the
// file's own pages prove. Each page number is in one class:
//   verified    the page's torn-page bits or checksum match its contents,
//               and its header (page number, file id), its allocation (PFS,
//               GAM, IAM mark), its owner (the IAM page that lists it, the
//               allocation unit or object of the file's catalog) and its
//               links (the neighbours it names point back at it) agree;
//   consistent  nothing disagrees, but not all was proven: the page carries
//               no torn-page bits or checksum (its own structure is sound
//               instead), or no IAM page of the file lists its place;
//   suspect     something disagrees (TPageFaults names what);
//   missing     allocated by the file's allocation maps (or not known to be
//               free), and the page is absent or all zero;
//   free        the allocation maps mark the place free, whatever it holds.
// The maps are read only from pages that are sound at their own place, so
// a wrong allocation page does not vouch for anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/PageSource.h"

namespace kestrav {

enum class TPageClass { Verified, Consistent, Suspect, Missing, Free };

// What disagrees on a suspect page, one bit each.
struct TPageFaults {
  static constexpr std::uint32_t Integrity = 1;    // torn-page bits or checksum do not match the contents
  static constexpr std::uint32_t Structure = 2;    // not a page: header version, page type, slot array
  static constexpr std::uint32_t PageNumber = 4;   // the header names another page number
  static constexpr std::uint32_t FileId = 8;       // the header names another file
  static constexpr std::uint32_t Layout = 16;      // a page of another type where the file's layout puts an
                                                   // allocation page, or an allocation page elsewhere
  static constexpr std::uint32_t IamMark = 32;     // the PFS marks the place an IAM page and the page is none,
                                                   // or the reverse
  static constexpr std::uint32_t Owner = 64;       // the IAM page listing the place belongs to another owner
  static constexpr std::uint32_t Catalog = 128;    // the page's owner is no unit or object of the catalog
  static constexpr std::uint32_t Links = 256;      // a neighbour its previous or next pointer names does not
                                                   // point back at it
};

// The words naming the faults, in bit order ("checksum", "structure",
// "page number", "file id", "layout", "IAM mark", "owner", "catalog",
// "links").
std::vector<std::string> FaultNames(std::uint32_t faults);
// "verified", "consistent", "suspect", "missing", "free".
std::string PageClassName(TPageClass pageClass);

// An owner as page headers carry it: m_objId and m_indexId (an object and
// index on SQL Server 2000, the parts of an allocation unit id after it).
struct TOwnerKey {
  std::int32_t ObjId = 0;
  std::uint16_t IndexId = 0;
  bool operator==(const TOwnerKey&) const = default;
};

// What the file's own sound pages say of each page number: learned once
// per file, then used to judge any page for any place.
class TFileEvidence {
 public:
  // Allocation of a page number by the maps.
  enum class TAllocation : std::uint8_t {
    Unknown,    // no sound PFS or GAM page describes it
    Free,       // a PFS byte without the allocated bit, or (no PFS) a GAM bit of a free extent
    Allocated,  // a PFS byte with the allocated bit (or, no PFS, an allocated extent)
    Iam,        // a PFS byte with the allocated and IAM bits
  };

  // Reads every page of `pages` (records 0 to pageCount - 1, record n
  // meant to be page n) once: page 0 (file id, declared size), the PFS,
  // GAM and IAM pages sound at their place, and the catalog (owners and
  // their tables). fileId 0: the file id page 0 names, else the file id
  // most headers carry.
  // Records from `zeroFrom` on (when not negative) are known to be all
  // zero (a hole at the file's end) and are not read.
  static TFileEvidence Learn(TPageSource& pages, std::int64_t pageCount, std::uint16_t fileId = 0,
                             std::int64_t zeroFrom = -1);

  std::uint16_t FileId = 0;
  std::int32_t DeclaredPages = 0;  // from page 0; 0 when unknown
  std::int64_t PageCount = 0;      // records of the file
  bool CatalogRead = false;        // the owners of the catalog are known
  std::string Version;             // the product the boot page names ("" unknown)

  TAllocation AllocationOf(std::int64_t pageNo) const;
  // The owner of the IAM page listing the place; nullopt when none does,
  // or when IAM pages of different owners list it.
  std::optional<TOwnerKey> ListedOwner(std::int64_t pageNo) const;
  // False when the catalog was read and knows no such user unit or object;
  // owners of system objects, and every owner without a catalog, pass.
  bool OwnerInCatalog(const TOwnerKey& owner) const;
  // The table the owner belongs to, by the catalog; "" when unknown.
  std::string TableOf(const TOwnerKey& owner) const;

  // Filled by Learn; public for tests that state the evidence outright.
  std::vector<TAllocation> Allocation;  // by page number
  std::vector<TOwnerKey> Listed;        // by page number; ObjId 0: none
  std::vector<std::uint8_t> ListedTwice;
  // The previous and next page numbers of the data and index pages sound
  // at their place (in this file); -1 where no such page stands.
  struct TLinks {
    std::int32_t Prev = -1, Next = -1;
  };
  std::vector<TLinks> Links;  // by page number
  struct TKnownOwner {
    TOwnerKey Key;
    std::string Table;
  };
  std::vector<TKnownOwner> Owners;  // by the catalog
  bool Sql2000 = false;             // owners are objects (index field not part of the key)
};

struct TPageJudgement {
  TPageClass Class = TPageClass::Missing;
  std::uint32_t Faults = 0;  // suspect: TPageFaults bits
  // The owner the place belongs to: the listing IAM page's, else the
  // page's own header's; nullopt for allocation pages and unknown owners.
  std::optional<TOwnerKey> Owner;
};

// Judges `page` (8192 bytes; empty or all zero: no page found) as page
// number `pageNo` of the file the evidence describes.
TPageJudgement JudgePageAt(std::span<const std::uint8_t> page, std::int64_t pageNo, const TFileEvidence& file);

// A page named in the verifier's report.
struct TNamedPage {
  std::int64_t PageNo = 0;
  TPageClass Class = TPageClass::Suspect;
  std::uint32_t Faults = 0;
  std::string Table;  // "" when the owner is not known
};

struct TVerifyResult {
  bool Opened = false;  // false: the file could not be read (nothing below is measured)
  std::uint16_t FileId = 0;
  std::int32_t DeclaredPages = 0;
  std::int64_t FilePages = 0;  // pages the file holds
  std::string Version;
  std::int64_t Verified = 0, Consistent = 0, Suspect = 0, Missing = 0, Free = 0;
  std::vector<TNamedPage> Named;     // suspect and missing pages, ascending, at most kNamedPagesLimit
  std::int64_t NamedLeftOut = 0;     // suspect and missing pages past that limit
  std::vector<std::string> Tables;   // tables with a suspect or missing page, sorted, each once
  // Every allocated page verified or consistent, none missing.
  bool Whole() const { return Opened && Suspect == 0 && Missing == 0; }
};

// The suspect and missing pages a verifier's result names one by one.
inline constexpr std::size_t kNamedPagesLimit = 10000;

// Judges pages 0 to max(pageCount, declared size) - 1 of the file in
// `pages`; records past pageCount count as absent, and records from
// `zeroFrom` on (when not negative) as all zero without being read. Pages
// past those the file's own allocation pages describe are missing without
// being looked at one by one, so a declared size far beyond the pages
// written costs nothing.
TVerifyResult VerifyPages(TPageSource& pages, std::int64_t pageCount, std::uint16_t fileId = 0,
                          std::int64_t zeroFrom = -1);

// The data file at `path` (plain, 8192-byte pages), read only.
TVerifyResult VerifyDataFile(const std::string& path);

}  // namespace kestrav
