// What a page's own bytes prove about it: whether it is whole (its
// checksum, its torn-page bits, its structure) and whether it is the page
// a file expects at a place (its header's page number and file id). Pure
// facts over page bytes, for the assembly's choices between candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "format/Page.h"

namespace kestrav {

// How strongly a page's bytes show it whole and in its place.
enum class TPageProof {
  Refuted,     // something in it disagrees: not whole, or another page
  Consistent,  // nothing disagrees: torn-page bits that agree (or none) and a sound structure
  Proven,      // its checksum matches its contents
};

// Page `pageNo` of file `fileId`, as `page` (8192 bytes) holds it: Refuted
// when its header is not a page header of that page and file (all zero
// included), or its checksum or torn-page bits disagree with its
// contents, or (without a checksum) its structure is unsound once the torn
// bits are restored; Proven when a checksum matches; Consistent otherwise.
TPageProof ProvePage(std::span<const std::uint8_t> page, std::int32_t pageNo, std::uint16_t fileId);

// How many virtual log files a page of a file may run ahead of the LSN of
// its boot page (page 9, rewritten at every checkpoint): in files closed
// cleanly no page does; files detached without a last checkpoint carry
// pages a few log files ahead. A page further ahead was written by another
// database.
constexpr std::uint32_t kLsnLeadFiles = 8;

// The boot page's own LSN, when `page` (8192 bytes, page 9 as read) is a
// boot page of file `fileId`.
std::optional<TLsn> BootPageLsn(std::span<const std::uint8_t> page, std::uint16_t fileId);

// True when the page header (96 bytes or more) carries an LSN too far
// ahead of `boot` to be a page of the file whose boot page that is.
bool LsnBeyondBoot(std::span<const std::uint8_t> header, const TLsn& boot);

}  // namespace kestrav
