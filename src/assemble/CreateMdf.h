// Pure parts of writing a data file from a fragment store: the page-tail
// repair and the volume-order test of fragment rows. The window's commands
// (Create MDF, Combine MDF) read the store and write the output around them.
#pragma once

#include <cstdint>
#include <span>

namespace kestrav {

// Trials of the page-tail repair on a volume of `SectorsPerCluster`: the
// clusters in a page, 16 / SectorsPerCluster rounded (16 for 1 sector, 2
// for 8). 0 when the repair does not run: clusters of a page or more, and
// a cluster size of 0 or less, which cannot be a divisor.
std::int32_t PageTailTrialCount(std::int32_t SectorsPerCluster);

struct TTailRepair {
  std::int32_t Passed = -1;   // t of the first trial that passed, -1 none
  std::int32_t Examined = 0;  // trials checked with CheckPageIntegrity
};

// The page-tail repair of the last page written before a follow-on
// fragment. Trial t (0 to trials - 1) is LastPage with its last
// t * SectorsPerCluster * 512 bytes replaced by the last as many bytes of
// LeadIn (the 15 sectors before the follow-on fragment on the volume);
// the first trial that passes CheckPageIntegrity ends the search. Trial
// receives that trial, or trial (trials - 1) when none passes, or LastPage
// unchanged when the repair does not run. LastPage and Trial are 8192
// bytes, LeadIn 7680; shorter buffers give Trial = LastPage's bytes as far
// as they go and no trial.
TTailRepair MendPageTail(std::span<const std::uint8_t> LastPage, std::span<const std::uint8_t> LeadIn,
                         std::int32_t SectorsPerCluster, std::span<std::uint8_t> Trial);

// True when fragment B lies on the volume where its page number puts it
// after fragment A: (AtB - AtA) / 16 sectors, rounded with halves to even,
// equals PageB - PageA.
bool LiesInVolumeOrder(std::int32_t AtA, std::int32_t PageA, std::int32_t AtB, std::int32_t PageB);

}  // namespace kestrav
