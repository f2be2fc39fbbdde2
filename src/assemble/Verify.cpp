/*
 * Judges every page number of a data file against evidence taken from that same file.
 * TFileEvidence::Learn makes a first pass over the records, keeps what pages sound at their own
 * place say, and turns it into tables by page number plus a list of catalog owners. VerifyPages
 * then makes a second pass and gives each page to JudgePageAt, which reads no other page and
 * consults only those tables. The evidence must therefore be complete before the first page is
 * judged. Evidence that is absent does not count against a page; it mostly keeps it from being
 * verified.
 */
#include "assemble/Verify.h"

#include <algorithm>
#include <map>
#include <set>

#include "format/Allocation.h"
#include "format/Catalog.h"
#include "format/CatalogReader.h"
#include "format/Page.h"
#include "format/PageIndex.h"
#include "format/Version.h"
#include "volume/PageStreams.h"

namespace kestrav {

namespace {

using TAllocation = TFileEvidence::TAllocation;

// An empty span also counts as all zero.
bool AllZero(std::span<const std::uint8_t> page) {
  return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
}

// The page's own protection or structure holds: torn-page bits or checksum
// when it carries them, else its structure.
bool SoundInItself(std::span<const std::uint8_t> page) {
  return PageHasProtection(page) ? CheckPageIntegrity(page) : CheckPageStructure(page);
}

// A page whose header names page `pageNo`, sound in itself: only such
// pages tell what the file's maps say.
bool SoundAt(std::span<const std::uint8_t> page, std::int64_t pageNo, const TPageHeader& h) {
  return h.m_headerVersion == 1 && h.m_pageId.PageNo == pageNo && SoundInItself(page);
}

// An IAM page's listing, kept until the file id is known.
struct TIamListing {
  std::int64_t At = 0;  // its page number
  TOwnerKey Key;
  TIamPage Page;
  // Moving a listing keeps this buffer where it is, so the spans stay valid; a copy's spans would
  // still point into the buffer of the listing it was copied from.
  std::vector<std::uint8_t> Bytes;  // the page the listing's spans point into
};

// The catalog's owners: allocation units (or SQL Server 2000 objects) with
// the names of their tables.
void LearnOwners(TPageSource& pages, std::int64_t pageCount, TFileEvidence& e) {
  std::vector<std::uint8_t> boot(kPageSize);
  // Each early return leaves Owners empty and CatalogRead false, and OwnerInCatalog then passes
  // every owner. Version may already be set by then, since the boot page alone gives it.
  if (pageCount <= kBootPage || !pages.ReadPage(kBootPage, boot)) return;
  FixTornBits(boot);
  const std::int32_t bootVersion = BootVersion(boot);
  const std::optional<TSqlVersion> version = VersionOfBoot(bootVersion);
  if (!version) return;
  e.Version = ProductOfBoot(bootVersion);
  if (e.Version.empty()) e.Version = VersionName(*version);
  TPageIndex index;
  // Cut to the index capacity before the narrowing to 32 bits; pages past it are not indexed for
  // the catalog reader.
  const std::int64_t count = std::min<std::int64_t>(pageCount, kPageIndexCapacity);
  if (BuildPageIndex(index, pages, kPageSize, 0, static_cast<std::int32_t>(count), nullptr) != 0) return;
  index.Count = static_cast<std::int32_t>(count);
  TCatalog catalog;
  catalog.Version = *version;
  catalog.BootVersion = bootVersion;
  TPageWalkObserver quiet;
  if (ReadCatalogTables(pages, index, catalog, quiet).Status != TCatalogStatus::Ok) return;
  std::map<std::int32_t, std::string> names;
  // TableList goes in first and by assignment; the emplace below adds only ids still absent, so a
  // name from TableList wins over one from SchObjRows.
  for (const TTableEntry& t : catalog.TableList) names[t.ObjectId] = t.Name;
  for (std::int32_t i = 0; i < catalog.SchObjCount && i < static_cast<std::int32_t>(catalog.SchObjRows.size()); ++i)
    names.emplace(catalog.SchObjRows[static_cast<std::size_t>(i)].ObjectId,
                  catalog.SchObjRows[static_cast<std::size_t>(i)].Name);
  const auto nameOf = [&](std::int32_t objectId) {
    const auto it = names.find(objectId);
    return it == names.end() ? std::string() : it->second;
  };
  if (*version == TSqlVersion::Sql2000) {
    e.Sql2000 = true;
    for (const auto& [id, name] : names) e.Owners.push_back({{id, 0}, name});
  } else {
    // A unit reaches its table name in two steps: its OwnerId finds a rowset, and the rowset's
    // IdMajor is the object id looked up in names. The rowsets must thus be entered before the
    // first addUnit. A unit without a known rowset is still added, with an empty name, so that
    // OwnerInCatalog knows it.
    std::map<std::int64_t, std::int32_t> rowsetObject;
    const auto addUnit = [&](const TAllocUnitRow& u) {
      TOwnerKey key;
      SplitAllocUnitId(u.AllocUnitId, key.ObjId, key.IndexId);
      const auto it = rowsetObject.find(u.OwnerId);
      e.Owners.push_back({key, it == rowsetObject.end() ? std::string() : nameOf(it->second)});
    };
    if (*version == TSqlVersion::Sql2005) {
      for (std::int32_t i = 0; i < catalog.RowsetCount && i < static_cast<std::int32_t>(catalog.RowsetRows.size()); ++i)
        rowsetObject[catalog.RowsetRows[static_cast<std::size_t>(i)].RowsetId] =
            catalog.RowsetRows[static_cast<std::size_t>(i)].IdMajor;
      for (std::int32_t i = 0;
           i < catalog.AllocUnitCount && i < static_cast<std::int32_t>(catalog.AllocUnitRows.size()); ++i)
        addUnit(catalog.AllocUnitRows[static_cast<std::size_t>(i)]);
    } else {
      for (std::int32_t i = 0;
           i < catalog.RowsetCount2008 && i < static_cast<std::int32_t>(catalog.RowsetRows2008.size()); ++i)
        rowsetObject[catalog.RowsetRows2008[static_cast<std::size_t>(i)].RowsetId] =
            catalog.RowsetRows2008[static_cast<std::size_t>(i)].IdMajor;
      for (std::int32_t i = 0;
           i < catalog.AllocUnitCount2008 && i < static_cast<std::int32_t>(catalog.AllocUnitRows2008.size()); ++i)
        addUnit(catalog.AllocUnitRows2008[static_cast<std::size_t>(i)]);
    }
  }
  // A catalog that gave no owner counts as not read; otherwise every user page would get the
  // Catalog fault.
  e.CatalogRead = !e.Owners.empty();
}

}  // namespace

std::vector<std::string> FaultNames(std::uint32_t faults) {
  // The position of a word is the bit number of its TPageFaults constant, so both must keep the
  // same order. Faults 5 is bits 0 and 2, which gives "checksum" and "page number".
  static const char* const kNames[] = {"checksum", "structure", "page number", "file id", "layout",
                                       "IAM mark", "owner",     "catalog",     "links"};
  std::vector<std::string> names;
  for (std::size_t bit = 0; bit < std::size(kNames); ++bit)
    if (faults & (1u << bit)) names.emplace_back(kNames[bit]);
  return names;
}

std::string PageClassName(TPageClass pageClass) {
  switch (pageClass) {
    case TPageClass::Verified: return "verified";
    case TPageClass::Consistent: return "consistent";
    case TPageClass::Suspect: return "suspect";
    case TPageClass::Missing: return "missing";
    case TPageClass::Free: return "free";
  }
  return "";
}

// Works in stages whose order matters: one pass collects the sound pages, then the file id is
// settled, the tables are sized, allocation is filled in, and only then are the IAM listings
// applied, since they need both the file id and the allocation of the IAM page itself.
TFileEvidence TFileEvidence::Learn(TPageSource& pages, std::int64_t pageCount, std::uint16_t fileId,
                                   std::int64_t zeroFrom) {
  TFileEvidence e;
  e.PageCount = std::max<std::int64_t>(pageCount, 0);
  const std::int64_t readable = zeroFrom < 0 ? e.PageCount : std::min(e.PageCount, zeroFrom);
  std::vector<std::uint8_t> page(kPageSize);
  std::map<std::uint16_t, std::int64_t> fileIds;  // votes of sound headers
  std::uint16_t headerFileId = 0;
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> pfsPages, gamPages;
  std::vector<TIamListing> iams;
  std::vector<std::pair<std::int64_t, TPageHeader>> links;
  for (std::int64_t n = 0; n < readable; ++n) {
    if (!pages.ReadPage(n, page) || AllZero(page)) continue;
    const TPageHeader h = ParsePageHeader(page);
    if (!SoundAt(page, n, h)) continue;
    ++fileIds[h.m_pageId.FileId];
    // The whole header is kept because the file id, needed to tell links within this file from
    // others, is not settled until the pass ends.
    if (h.m_type == PageType::Data || h.m_type == PageType::Index) links.push_back({n, h});
    // Soundness was checked on the page as read. The fix is made on a copy, which can then be
    // moved into the lists while `page` serves as the buffer for the next read.
    std::vector<std::uint8_t> fixed = page;
    FixTornBits(fixed);
    if (n == 0 && h.m_type == PageType::FileHeader) {
      headerFileId = h.m_pageId.FileId;
      std::int32_t declared = 0;
      if (ReadFilePageCount(fixed, declared) == 0 && declared > 0) e.DeclaredPages = declared;
    } else if (h.m_type == PageType::Pfs && LayoutPageType(static_cast<std::int32_t>(n), false) == PageType::Pfs) {
      pfsPages.emplace_back(n, std::move(fixed));
    } else if (h.m_type == AllocationPageType::Gam && n % kGamInterval == 2) {
      // Only a GAM page standing at its regular place, page 2 of an interval, is taken; the range
      // it describes is worked out from that place.
      gamPages.emplace_back(n, std::move(fixed));
    } else if (h.m_type == PageType::Iam) {
      TIamListing listing{n, {h.m_objId, h.m_indexId}, {}, std::move(fixed)};
      listing.Page = ReadIamPage(listing.Bytes);
      if (listing.Page.HasHeader) iams.push_back(std::move(listing));
    }
  }
  e.FileId = fileId;
  if (e.FileId == 0) e.FileId = headerFileId;
  // Last resort is the vote. The map is in ascending order and max_element returns the first
  // maximum, so a tie goes to the lowest file id.
  if (e.FileId == 0 && !fileIds.empty())
    e.FileId = std::max_element(fileIds.begin(), fileIds.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
               })->first;

  // What the evidence describes one page at a time: the pages read, and
  // those the allocation pages read cover; nothing is known past them.
  std::int64_t described = readable;
  for (const auto& [n, bytes] : gamPages) described = std::max<std::int64_t>(described, n - 2 + kGamInterval);
  for (const auto& [n, bytes] : pfsPages) described = std::max<std::int64_t>(described, (n == 1 ? 0 : n) + kPfsInterval);
  // A declared size alone must not set the size of the tables. With 100 records, 1000000 pages
  // declared and only PFS page 1 to go by, they get max(100, kPfsInterval) entries. The size is
  // never below `readable`, so each page collected above has an entry.
  const std::int64_t size = std::min(std::max<std::int64_t>(e.PageCount, e.DeclaredPages), described);
  e.Allocation.assign(static_cast<std::size_t>(size), TAllocation::Unknown);
  e.Listed.assign(static_cast<std::size_t>(size), TOwnerKey{});
  e.ListedTwice.assign(static_cast<std::size_t>(size), 0);
  e.Links.assign(static_cast<std::size_t>(size), TLinks{});
  // A link into another file is stored as 0, not -1. JudgePageAt skips -1 as "no such page here"
  // but compares 0, so a neighbour whose pointer leads out of this file does not count as pointing
  // back.
  for (const auto& [n, h] : links)
    e.Links[static_cast<std::size_t>(n)] = {h.m_prevPage.FileId == e.FileId ? h.m_prevPage.PageNo : 0,
                                            h.m_nextPage.FileId == e.FileId ? h.m_nextPage.PageNo : 0};
  // GAM first: a PFS byte, where there is one, says more of its page.
  for (const auto& [n, bytes] : gamPages) {
    const std::span<const std::uint8_t> bits = ExtentBitmap(bytes);
    const std::int64_t base = n - 2;
    for (std::size_t j = 0; j < bits.size(); ++j)
      for (int b = 0; b < 8; ++b)
        for (std::int64_t p = base + 8 * (8 * static_cast<std::int64_t>(j) + b), k = 0; k < 8; ++k)
          if (p + k < size)
            e.Allocation[static_cast<std::size_t>(p + k)] =
                (bits[j] >> b) & 1 ? TAllocation::Free : TAllocation::Allocated;
  }
  for (const auto& [n, bytes] : pfsPages) {
    const std::span<const std::uint8_t> bits = PfsBytes(bytes);
    // PFS page 1 describes the file from page 0, so its byte 5 speaks of page 5; later PFS pages
    // start with themselves.
    const std::int64_t base = n == 1 ? 0 : n;
    for (std::size_t j = 0; j < bits.size() && j < static_cast<std::size_t>(kPfsInterval); ++j) {
      const std::int64_t p = base + static_cast<std::int64_t>(j);
      if (p >= size) break;
      // The allocated bit is tested first: a byte with the IAM bit but without the allocated bit
      // means free.
      e.Allocation[static_cast<std::size_t>(p)] = !(bits[j] & kPfsAllocated) ? TAllocation::Free
                                                  : (bits[j] & kPfsIamPage)   ? TAllocation::Iam
                                                                              : TAllocation::Allocated;
    }
  }
  // The first owner to list a place stays, and a different one only sets ListedTwice, after which
  // ListedOwner reports none. The same owner listing a place again changes nothing. The key {0, 0}
  // marks an empty entry, so listing an empty place under that key leaves it unlisted.
  const auto list = [&](std::int64_t p, const TOwnerKey& key) {
    if (p < 0 || p >= size) return;
    TOwnerKey& listed = e.Listed[static_cast<std::size_t>(p)];
    if (listed.ObjId == 0 && listed.IndexId == 0) listed = key;
    else if (!(listed == key)) e.ListedTwice[static_cast<std::size_t>(p)] = 1;
  };
  for (const TIamListing& iam : iams) {
    // A freed IAM page still lists what its unit once held.
    const TAllocation place = e.AllocationOf(iam.At);
    if (place != TAllocation::Iam && place != TAllocation::Unknown) continue;
    const TIamPage& m = iam.Page;
    for (std::size_t s = 0; s < m.SinglePages.size(); ++s)
      if (m.SinglePages[s] > 0 && m.SingleFileIds[s] == e.FileId) list(m.SinglePages[s], iam.Key);
    if (m.StartFileId != e.FileId) continue;
    for (std::size_t j = 0; j < m.ExtentBits.size(); ++j)
      for (int b = 0; b < 8; ++b)
        if ((m.ExtentBits[j] >> b) & 1) {
          // A byte covers 64 pages and a bit 8. With StartPage 0, byte 2 and bit 3 give 128 + 24 =
          // 152, so pages 152 to 159 are listed.
          const std::int64_t x = static_cast<std::int64_t>(m.StartPage) + 64 * static_cast<std::int64_t>(j) + 8 * b;
          for (std::int64_t k = 0; k < 8; ++k) list(x + k, iam.Key);
        }
  }
  LearnOwners(pages, readable, e);  // the catalog lies in the pages read
  return e;
}

TFileEvidence::TAllocation TFileEvidence::AllocationOf(std::int64_t pageNo) const {
  if (pageNo < 0 || pageNo >= static_cast<std::int64_t>(Allocation.size())) return TAllocation::Unknown;
  return Allocation[static_cast<std::size_t>(pageNo)];
}

std::optional<TOwnerKey> TFileEvidence::ListedOwner(std::int64_t pageNo) const {
  if (pageNo < 0 || pageNo >= static_cast<std::int64_t>(Listed.size())) return std::nullopt;
  const TOwnerKey& key = Listed[static_cast<std::size_t>(pageNo)];
  if ((key.ObjId == 0 && key.IndexId == 0) || ListedTwice[static_cast<std::size_t>(pageNo)]) return std::nullopt;
  return key;
}

bool TFileEvidence::OwnerInCatalog(const TOwnerKey& owner) const {
  if (!CatalogRead) return true;
  if (Sql2000) {
    if (owner.ObjId < kFirstUserObjectId) return true;
    return std::any_of(Owners.begin(), Owners.end(), [&](const TKnownOwner& o) { return o.Key.ObjId == owner.ObjId; });
  }
  // Units of the old form with a system object's id belong to system tables.
  if (owner.IndexId < kFirstNewUnitIndex && owner.ObjId < kFirstUserObjectId) return true;
  return std::any_of(Owners.begin(), Owners.end(), [&](const TKnownOwner& o) {
    return SameAllocationOwner(owner.ObjId, owner.IndexId, o.Key.ObjId, o.Key.IndexId);
  });
}

// The first matching owner decides, even when its name is empty, so "" can also mean a unit that
// is known but has no table name.
std::string TFileEvidence::TableOf(const TOwnerKey& owner) const {
  for (const TKnownOwner& o : Owners)
    if (Sql2000 ? o.Key.ObjId == owner.ObjId : SameAllocationOwner(owner.ObjId, owner.IndexId, o.Key.ObjId, o.Key.IndexId))
      return o.Table;
  return std::string();
}

// Absent pages and free places are settled first and get no faults. For the rest every check that
// applies runs and adds its bit, so a suspect page reports all that disagrees and not just the
// first thing found.
TPageJudgement JudgePageAt(std::span<const std::uint8_t> page, std::int64_t pageNo, const TFileEvidence& file) {
  TPageJudgement j;
  const TAllocation allocation = file.AllocationOf(pageNo);
  const std::optional<TOwnerKey> listed = file.ListedOwner(pageNo);
  // The length is tested first, as first(kPageSize) requires at least that many bytes.
  if (page.size() < static_cast<std::size_t>(kPageSize) || AllZero(page.first(kPageSize))) {
    j.Class = allocation == TAllocation::Free ? TPageClass::Free : TPageClass::Missing;
    // There is no header to read here, so only an IAM listing can tell whose page is missing.
    j.Owner = listed;
    return j;
  }
  if (allocation == TAllocation::Free) {
    j.Class = TPageClass::Free;
    return j;
  }
  page = page.first(kPageSize);
  const TPageHeader h = ParsePageHeader(page);
  const bool primary = file.FileId == 1;
  const std::uint8_t layoutType = LayoutPageType(static_cast<std::int32_t>(std::min<std::int64_t>(pageNo, INT32_MAX)), primary);
  // Cleared when a check had nothing to go by. It only separates Verified from Consistent; any
  // fault makes the page Suspect whatever its value.
  bool proven = true;
  if (h.m_headerVersion != 1) j.Faults |= TPageFaults::Structure;
  if (PageHasProtection(page)) {
    if (!CheckPageIntegrity(page)) j.Faults |= TPageFaults::Integrity;
  } else {
    proven = false;
    if (!CheckPageStructure(page)) j.Faults |= TPageFaults::Structure;
  }
  if (h.m_pageId.PageNo != pageNo) j.Faults |= TPageFaults::PageNumber;
  if (file.FileId != 0 && h.m_pageId.FileId != file.FileId) j.Faults |= TPageFaults::FileId;
  // Page 9 of a secondary file may keep a boot page.
  const bool boot = pageNo == kBootPage && h.m_type == PageType::Boot;
  // A place with a fixed type accepts that type alone; any other place refuses all such types,
  // except a boot page at kBootPage.
  if (layoutType != 0 ? h.m_type != layoutType : IsLayoutPageType(h.m_type) && !boot)
    j.Faults |= TPageFaults::Layout;
  // Places with a fixed type skip the allocation, owner and link checks. They can be verified
  // without them, and their Owner stays empty.
  if (layoutType == 0) {
    const TOwnerKey own{h.m_objId, h.m_indexId};
    if (allocation == TAllocation::Iam && h.m_type != PageType::Iam) j.Faults |= TPageFaults::IamMark;
    if (allocation == TAllocation::Allocated && h.m_type == PageType::Iam) j.Faults |= TPageFaults::IamMark;
    if (allocation == TAllocation::Unknown) proven = false;
    if (h.m_type == PageType::Iam) {
      j.Owner = own;
    } else if (listed) {
      // The listing is preferred to the header even when the two disagree, so the report names the
      // table that the place belongs to, not the one the stray page came from.
      j.Owner = listed;
      if (!SameAllocationOwner(own.ObjId, own.IndexId, listed->ObjId, listed->IndexId)) j.Faults |= TPageFaults::Owner;
    } else {
      j.Owner = own;
      proven = false;
    }
    if (!file.OwnerInCatalog(own)) j.Faults |= TPageFaults::Catalog;
    if (h.m_type == PageType::Data || h.m_type == PageType::Index) {
      // A neighbour that stands in this file names this page back; one
      // not found proves nothing.
      const auto links = [&](const TPageId& to, bool next) {
        if (to.PageNo <= 0 || to.FileId != file.FileId || to.PageNo >= static_cast<std::int64_t>(file.Links.size()))
          return;
        const TFileEvidence::TLinks& l = file.Links[static_cast<std::size_t>(to.PageNo)];
        // If page 200 names 201 as its next page, Links[201].Prev must be 200. A value of 150 or 0
        // is a fault, while -1 means no sound data or index page was found at 201.
        const std::int32_t back = next ? l.Prev : l.Next;
        if (back >= 0 && back != pageNo) j.Faults |= TPageFaults::Links;
      };
      links(h.m_prevPage, false);
      links(h.m_nextPage, true);
    }
  }
  j.Class = j.Faults ? TPageClass::Suspect : proven ? TPageClass::Verified : TPageClass::Consistent;
  return j;
}

TVerifyResult VerifyPages(TPageSource& pages, std::int64_t pageCount, std::uint16_t fileId, std::int64_t zeroFrom) {
  TVerifyResult r;
  const TFileEvidence e = TFileEvidence::Learn(pages, pageCount, fileId, zeroFrom);
  // Must match the limit used in Learn, so that both passes read the same records.
  const std::int64_t readable = zeroFrom < 0 ? e.PageCount : std::min(e.PageCount, zeroFrom);
  r.Opened = true;
  r.FileId = e.FileId;
  r.DeclaredPages = e.DeclaredPages;
  r.FilePages = e.PageCount;
  r.Version = e.Version;
  std::set<std::string> tables;
  std::vector<std::uint8_t> page(kPageSize);
  const std::int64_t size = std::max<std::int64_t>(e.PageCount, e.DeclaredPages);
  // Past the pages the evidence describes, every page is absent, of no
  // known allocation or owner: missing.
  const std::int64_t described = std::max<std::int64_t>(static_cast<std::int64_t>(e.Allocation.size()), readable);
  const auto name = [&](TNamedPage named) {
    if (r.Named.size() < kNamedPagesLimit) r.Named.push_back(std::move(named));
    else ++r.NamedLeftOut;
  };
  for (std::int64_t n = 0; n < std::min(size, described); ++n) {
    // A record past `readable` or one that fails to read is judged as an empty span. Passing the
    // buffer instead would judge the page left in it by an earlier read.
    const bool read = n < readable && pages.ReadPage(n, page);
    const TPageJudgement j = JudgePageAt(read ? std::span<const std::uint8_t>(page) : std::span<const std::uint8_t>(),
                                         n, e);
    // The `continue` cases go straight to the next page; `break` leaves only the switch, so just
    // suspect and missing pages reach the naming below.
    switch (j.Class) {
      case TPageClass::Verified: ++r.Verified; continue;
      case TPageClass::Consistent: ++r.Consistent; continue;
      case TPageClass::Free: ++r.Free; continue;
      case TPageClass::Suspect: ++r.Suspect; break;
      case TPageClass::Missing: ++r.Missing; break;
    }
    TNamedPage named{n, j.Class, j.Faults, j.Owner ? e.TableOf(*j.Owner) : std::string()};
    // Collected before the limit on named pages applies, so Tables also covers pages that are only
    // counted in NamedLeftOut.
    if (!named.Table.empty()) tables.insert(named.Table);
    name(std::move(named));
  }
  // The tail is counted by subtraction and named only while there is room. With size 50000,
  // described 20000 and 4000 pages already named, Missing grows by 30000, 6000 more are named and
  // NamedLeftOut grows by 24000. The tail follows all judged pages, so Named stays ascending.
  if (size > described) {
    r.Missing += size - described;
    const std::size_t before = r.Named.size();
    for (std::int64_t n = described; n < size && r.Named.size() < kNamedPagesLimit; ++n)
      r.Named.push_back({n, TPageClass::Missing, 0, std::string()});
    r.NamedLeftOut += size - described - static_cast<std::int64_t>(r.Named.size() - before);
  }
  r.Tables.assign(tables.begin(), tables.end());
  return r;
}

TVerifyResult VerifyDataFile(const std::string& path) {
  TFileStream file;
  // The default result has Opened false, so Whole() is false for a file that could not be opened.
  if (!file.OpenRead(path)) return {};
  TFilePageSource pages(file, kPageSize);
  const std::int64_t size = file.Size();
  if (size < 0) return {};
  // A file written with holes (pages never found, up to the declared size)
  // is read only as far as its last data.
  const std::int64_t dataEnd = file.DataEnd();
  // The size is rounded down, leaving out a partial page at the end, while the data end is rounded
  // up so that a page holding any data is read: a data end of 8193 gives 2 records. A negative
  // data end is passed on as -1, which has every record read. File id 0 leaves it to Learn to find
  // the id.
  return VerifyPages(pages, size / kPageSize, 0, dataEnd < 0 ? -1 : (dataEnd + kPageSize - 1) / kPageSize);
}

}  // namespace kestrav
