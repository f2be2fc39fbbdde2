// Pages cut where a piece of the file ended, mended by evidence. On a
// volume whose clusters are smaller than a page, the last page of a piece
// holds the file's bytes only up to a cluster boundary; the rest of the
// page lies at the start of the piece where the next page begins, which the
// store keeps in the lead-in of the fragment that begins there (the 15
// sectors before it). The tail that makes the page whole by its own
// evidence (ProvePage) is taken: from the expected places (the lead-in of
// the fragment the assembly puts after the page, then of every fragment
// that begins with the next page); a page with a checksum, which proves
// its tail, also from every other lead-in and from what follows every
// fragment's cut last record. Where several tails pass without a checksum
// the first expected place's is taken and the choice is said; a page no
// tail makes whole stays as read, and that is said.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assemble/FragmentList.h"
#include "format/PageEvidence.h"
#include "platform/FileStream.h"
#include "platform/Reporter.h"
#include "scan/DataFile.h"
#include "scan/OpenStore.h"

namespace kestrav {

enum class TCutOutcome {
  NotRun,     // clusters of a page or more: no page is cut
  Whole,      // the page as read is whole by its own evidence
  Mended,     // a tail made it whole; the only one, or the expected place's
  Ambiguous,  // several tails made it consistent; one of them taken (said)
  Unmended,   // no tail the store holds makes it whole: left as read (said)
  Failed,     // the fragment index file, which holds the lead-ins, cannot be opened
};

struct TCutPageFix {
  TCutOutcome Outcome = TCutOutcome::NotRun;
  std::int32_t Row = 0;           // the fragment whose lead-in (or last record) gave the tail
  bool FromLastRecord = false;    // the tail came after that fragment's last record
  std::int32_t Clusters = 0;      // clusters of the page replaced
  bool Proven = false;            // a checksum proves the result
  std::int32_t Candidates = 0;    // Ambiguous: the distinct pages that passed
};

// Stores of more fragments are searched only at the expected places.
constexpr std::int32_t kWideSearchFragments = 8192;

// Mends pages of one store's file. Holds the fragment index file open; a
// lead-in or record that cannot be read is no candidate.
// What an assembly command does with a Failed mend: "文件打开失败" and
// "系统异常错误3" (ReportMendFailed), the command ended.
class TCutPageMender {
 public:
  TCutPageMender(const TStore& store, std::uint16_t fileId);
  // Clusters of a page on this store's volume, 0 when no page can be cut.
  std::int32_t Trials() const { return trials_; }
  // Mends `page` (8192 bytes, page `pageNo` as read) in place. `nextRow`:
  // the fragment the assembly puts right after it (0: none). `pageSector`:
  // the sector where the page as read began (-1: unknown); the start of
  // the free run the scan kept after it is then an expected place too.
  TCutPageFix Mend(std::span<std::uint8_t> page, std::int32_t pageNo, std::int32_t nextRow,
                   std::int64_t pageSector = -1);

 private:
  // The last bytes of row `row`'s lead-in (or its last record's tail).
  bool LeadIn(std::int32_t row, std::vector<std::uint8_t>& bytes);
  bool LastRecordTail(std::int32_t row, std::vector<std::uint8_t>& bytes);
  // Trials of `page` with tails from `source` (kLeadInSize bytes, the tail
  // at its end): the best proof found and the trial giving it.
  // `atStart`: the tail is at the start of `source` instead. `restBytes`
  // (not 0): the length of the tail is known, and only it is tried.
  TPageProof Try(std::span<const std::uint8_t> page, std::span<const std::uint8_t> source, std::int32_t pageNo,
                 std::vector<std::uint8_t>& best, std::int32_t& clusters, bool atStart = false,
                 std::size_t restBytes = 0);
  // The tail file opened and its records' run ends read, once.
  void LoadKeptTails();

  // Every lead-in's and every last record's tail, read once.
  struct TTailSource {
    std::int32_t Row = 0;
    bool AfterRecord = false;
    std::vector<std::uint8_t> Tail;  // the last bytes a trial can take
  };
  void LoadWideTails();

  const TStore& St;
  std::uint16_t fileId_;
  std::int32_t trials_ = 0;
  std::size_t clusterBytes_ = 0;
  TFileStream index_;
  std::vector<std::uint8_t> trial_;
  bool wideLoaded_ = false;
  std::vector<TTailSource> wide_;
  std::vector<std::uint8_t> wideBytes_;  // a tail placed at the end of a lead-in's room
  bool keptLoaded_ = false;
  TFileStream tails_;                    // the tail file, when the store has one
  std::vector<std::int32_t> keptAfter_;  // its records' run ends
};

// The sector of the volume where the last page of `item` began: from the
// head page file's last record, or the fragment's first sector and length
// (a fragment is a run of consecutive pages). -1 when unknown.
std::int64_t LastPageSector(const TStore& store, const TDataFile& file, const TListEntry& item);

// A head run whose page 0 was cut where its piece ended (a first piece of
// one cluster) declares no size as read: page 0 mended with a tail the
// store holds, as the assembly mends cut pages, gives it. Only a tail that
// alone makes the page whole is taken. True when the file has a size.
bool SizeFromMendedHead(const TStore& store, TDataFile& file);

// The cut page's outcome as a log line (empty but for Ambiguous and
// Unmended).
std::string CutPageLine(std::int32_t pageNo, const TCutPageFix& fix);
void ReportMendFailed(TReporter& reporter);

}  // namespace kestrav
