#include "assemble/PageOutput.h"

#include <algorithm>

#include "assemble/CreateMdf.h"
#include "format/Page.h"
#include "platform/Messages.h"
#include "scan/FragmentStore.h"

namespace kestrav {

std::int64_t DataFilePageLimit(const std::optional<TSourceRecord>& source) {
  if (source && source->Size > 0) return std::min(kMaxDataFilePages, source->Size / kPageSize);
  return kMaxDataFilePages;
}

bool IsAssemblyInput(const std::vector<std::string>& inputs, const std::string& path) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const std::string& input) { return !input.empty() && SameFile(path, input); });
}

TChosenOutput CreateChosenOutput(TPageOutput& output, const std::string& title, const std::string& proposedName,
                                 const std::optional<TSourceRecord>& source,
                                 const std::vector<std::string>& inputs, std::int64_t dataBytes,
                                 TReporter& reporter) {
  TChosenOutput chosen;
  chosen.Path = reporter.AskSavePath(title, proposedName);
  if (!chosen.Path) return chosen;
  if (!CheckOutput(*chosen.Path, {source, inputs, reporter.ReplacesExisting()}, reporter)) return chosen;
  // Pages that hold data take room; zero pages do not. A file replaced
  // gives its room back.
  const TPathIdentity existing = IdentifyPath(*chosen.Path);
  const std::int64_t available = FreeSpaceFor(*chosen.Path);
  const std::int64_t free = available + (existing.Regular ? existing.Size : 0);
  if (available >= 0 && dataBytes > free) {
    reporter.Message(msg::kNotEnoughSpace + std::to_string(dataBytes) + " > " + std::to_string(free));
    return chosen;
  }
  if (!output.Create(*chosen.Path)) {
    reporter.Message(msg::kCreateFailed);
    return chosen;
  }
  chosen.Created = true;
  return chosen;
}

bool TPageOutput::WriteBatch() {
  if (batch_.empty()) return true;
  const std::int64_t at = batchFirst_ * kPageSize;
  const auto bytes = static_cast<std::int64_t>(batch_.size());
  const bool written = file_.Seek(at) == at && file_.Write(batch_) == bytes;
  batch_.clear();
  return written;
}

bool TPageOutput::Append(std::span<const std::uint8_t> page) {
  if (!file_.IsOpen() || pages_ >= kMaxDataFilePages || page.size() < static_cast<std::size_t>(kPageSize))
    return false;
  // Written past any zero pages before it, which stay a hole.
  const auto gathered = static_cast<std::int64_t>(batch_.size()) / kPageSize;
  if (!batch_.empty() && batchFirst_ + gathered != pages_ && !WriteBatch()) return false;
  if (batch_.empty()) {
    batchFirst_ = pages_;
    batch_.reserve(static_cast<std::size_t>(kOutputBatchPages * kPageSize));
  }
  batch_.insert(batch_.end(), page.begin(), page.begin() + kPageSize);
  ++pages_;
  return pages_ % kOutputBatchPages != 0 || WriteBatch();
}

bool TPageOutput::AppendZeroPages(std::int64_t count) {
  if (count <= 0) return true;
  if (!file_.IsOpen() || count > kMaxDataFilePages - pages_) return false;
  pages_ += count;
  return true;
}

bool TPageOutput::RewriteLast(std::span<const std::uint8_t> page) {
  if (pages_ == 0 || page.size() < static_cast<std::size_t>(kPageSize)) return false;
  const std::int64_t last = pages_ - 1;
  const auto gathered = static_cast<std::int64_t>(batch_.size()) / kPageSize;
  if (!batch_.empty() && last >= batchFirst_ && last < batchFirst_ + gathered) {
    std::copy_n(page.begin(), kPageSize, batch_.begin() + (last - batchFirst_) * kPageSize);
    return true;
  }
  return file_.Seek(last * kPageSize) == last * kPageSize && file_.Write(page.first(kPageSize)) == kPageSize;
}

bool TPageOutput::ReadPage(std::int64_t n, std::span<std::uint8_t> page) const {
  if (n < 0 || page.size() < static_cast<std::size_t>(kPageSize)) return false;
  const auto gathered = static_cast<std::int64_t>(batch_.size()) / kPageSize;
  if (n >= batchFirst_ && n < batchFirst_ + gathered) {
    std::copy_n(batch_.begin() + (n - batchFirst_) * kPageSize, kPageSize, page.begin());
    return true;
  }
  return file_.ReadAt(n * kPageSize, page.first(kPageSize)) == kPageSize;
}

bool TRecordReader::Read(std::int64_t index, std::span<std::uint8_t> dest) {
  if (index < 0 || stride_ <= 0 || static_cast<std::int64_t>(dest.size()) > stride_) return false;
  const auto has = [&] {
    const std::int64_t at = (index - first_) * stride_;
    return first_ >= 0 && index >= first_ && at + static_cast<std::int64_t>(dest.size()) <=
                                                 static_cast<std::int64_t>(held_.size());
  };
  if (!has()) {
    held_.resize(static_cast<std::size_t>(kOutputBatchPages * stride_));
    const std::int64_t got = file_.ReadAt(index * stride_, held_);
    held_.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    first_ = index;
    // A read that failed further on must not cost this record: alone.
    if (!has()) return file_.ReadAt(index * stride_, dest) == static_cast<std::int64_t>(dest.size());
  }
  std::copy_n(held_.begin() + (index - first_) * stride_, dest.size(), dest.begin());
  return true;
}

TTailResult RepairPageTail(TPageOutput& output, std::vector<std::uint8_t>& lastPage, const std::string& indexPath,
                           std::int32_t fragmentNo, std::int32_t sectorsPerCluster, TUnmendedTail unmended,
                           TReporter& reporter) {
  // A lead-in that cannot be read whole stays zero.
  std::vector<std::uint8_t> leadIn(kLeadInSize, 0);
  if (ReadFragmentLeadIn(indexPath, fragmentNo, leadIn, reporter) != 0) {
    output.Close();
    reporter.Message(msg::kRepairFailed);
    return TTailResult::Failed;
  }
  std::vector<std::uint8_t> trial(kPageSize, 0);
  const bool passed = MendPageTail(lastPage, leadIn, sectorsPerCluster, trial).Passed >= 0;
  if (!passed && unmended == TUnmendedTail::Untouched) return TTailResult::Unmended;
  if (!passed && unmended == TUnmendedTail::AsRead) trial = lastPage;
  if (!output.RewriteLast(trial)) {
    output.Close();
    reporter.Message(msg::kOutputWriteFailed + std::to_string(output.Pages() - 1));
    return TTailResult::Failed;
  }
  lastPage = std::move(trial);
  return passed ? TTailResult::Mended : TTailResult::Unmended;
}

}  // namespace kestrav
