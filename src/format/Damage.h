// What a read of a table could not give whole: one entry per damaged page,
// record or missing page, kept as a typed list in the results of the
// decoders and walks; the front ends turn each into one line for the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav {

enum class TDamageKind {
  PageFailsCheck,     // the page fails its checksum or torn-page check: its rows are suspect
  RecordUndecodable,  // a record could not be decoded: its row is lost
  SlotArrayDamaged,   // the slot array points outside the page: the rest of the page is lost
  PageUnreadable,     // the page record could not be read whole
  PagePastEnd,        // a page the table's allocation lists lies past the end of the file
  PageMissing,        // a page the table's allocation lists is held by no page stream
  TablePagesNotFound, // the catalog names the table's storage but none of its pages is found
  LargeValueUnreadable, // a value stored off the row cannot be read whole: its cell is Unreadable ("lobdata")
  LargeValueSuspect,    // a value stored off the row was read from a page that fails its check: its cell is Suspect
  SlotCountImpossible,  // the slot count cannot fit the page: only the slots that fit are read
  SlotOutsideRecords,   // a slot points into the slot array: that slot is not read
  PageMisplaced,        // the page's header names another page or file than its place in the file
  AllocationUnknown,    // the PFS page covering the table's pages is missing or damaged: freed pages cannot be told
  PfsContradicts,       // the PFS page marks free a page the table's IAM page lists: the page is read
  BootPageDamaged,      // the boot page is missing, zeroed or not a boot page: the version is not known
};

// Rows lost when the count cannot be known (a missing page).
constexpr std::int64_t kRowsUnknown = -1;

struct TDamage {
  TDamageKind Kind = TDamageKind::PageFailsCheck;
  std::int32_t PageNo = -1;     // the page's number in its file; -1 when none
  std::int32_t Slot = -1;       // the record's slot; -1 when the whole page
  std::int64_t RowsLost = 0;    // kRowsUnknown when it cannot be counted
  std::int64_t RowsSuspect = 0; // rows given although their page failed its check
  std::string Detail;           // what was found, for the log ("checksum", the decoder's reason)
};

using TDamageList = std::vector<TDamage>;

// Damage of the database outside one user table's rows (a system table's
// pages, the boot page): the table (or part) it concerns, and what.
struct TNamedDamage {
  std::string Table;
  TDamage Damage;
};

}  // namespace kestrav
