#include "assemble/PageOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "assemble/CreateMdf.h"
#include "format/Page.h"
#include "platform/Interrupt.h"
#include "platform/Messages.h"
#include "scan/OpenStore.h"
#include "scan/OutputGuard.h"

namespace kestrav {

std::int64_t DataFilePageLimit(const std::optional<TSourceRecord>& source) {
  if (source && source->Size > 0) return std::min(kMaxDataFilePages, source->Size / kPageSize);
  return kMaxDataFilePages;
}

bool IsAssemblyInput(const std::vector<std::string>& inputs, const std::string& path) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [&](const std::string& input) { return !input.empty() && SameFile(path, input); });
}

TChosenOutput CreateChosenOutput(TPageOutput& output, const TOutputTarget& target,
                                 const std::optional<TSourceRecord>& source,
                                 const std::vector<std::string>& inputs, std::int64_t dataBytes,
                                 TReporter& reporter) {
  TChosenOutput chosen;
  if (target.Path.empty()) return chosen;
  chosen.Path = target.Path;
  if (!CheckOutput(*chosen.Path, {source, inputs, target.ReplaceExisting}, reporter)) return chosen;
  // Pages that hold data take room; zero pages do not. A file replaced
  // gives its room back.
  const TPathIdentity existing = IdentifyPath(*chosen.Path);
  const std::int64_t available = FreeSpaceFor(*chosen.Path);
  const std::int64_t free = available + (existing.Regular ? existing.Size : 0);
  if (available >= 0 && dataBytes > free) {
    reporter.Message(msg::kNotEnoughSpace + std::to_string(dataBytes) + " > " + std::to_string(free));
    return chosen;
  }
  const TSourceReach fence = SourceReach({source, inputs, target.ReplaceExisting});
  if (!output.Create(*chosen.Path, target.ReplaceExisting ? TCreateMode::Replace : TCreateMode::Exclusive, &fence,
                     &reporter)) {
    reporter.Message(errno == EPERM ? msg::kOutputOnSource + *chosen.Path : std::string(msg::kCreateFailed));
    return chosen;
  }
  chosen.Created = true;
  return chosen;
}

bool TPageOutput::Commit() {
  if (!file_.IsOpen()) return false;
  if (!Finish()) {
    if (reporter_) reporter_->Message(msg::kOutputWriteFailed + std::to_string(pages_));
    Close();
    return false;
  }
  if (!file_.Commit()) {
    if (reporter_) reporter_->Message(msg::kCreateFailed + std::string(":") + file_.Path() + " (" + std::strerror(errno) + ")");
    Close();
    return false;
  }
  Close();
  return true;
}

void TPageOutput::Close() {
  if (file_.IsOpen()) Finish();
  batch_.clear();
  const std::string pending = file_.PendingPath();
  if (!pending.empty() && pages_ == 0) {
    file_.Discard();
  } else if (!pending.empty() && reporter_) {
    reporter_->Message(msg::kPartialOutputKept + pending);
  }
  file_.Close();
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
  CheckInterrupt();  // a page boundary: stop here when asked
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

bool TPageOutput::AppendPages(std::span<const std::uint8_t* const> pages) {
  CheckInterrupt();  // a page boundary: stop here when asked
  const auto count = static_cast<std::int64_t>(pages.size());
  // A short run, or one that reaches the page limit, page by page.
  if (count < kOutputBatchPages || count > kMaxDataFilePages - pages_) {
    for (const std::uint8_t* page : pages)
      if (!Append({page, static_cast<std::size_t>(kPageSize)})) return false;
    return true;
  }
  if (!file_.IsOpen() || !WriteBatch()) return false;  // the pages gathered before it go first
  const bool written = WriteRun(pages);
  pages_ += count;  // counted as Append counts a page whose batch fails
  return written;
}

TPageOutput::TKernelAppend TPageOutput::AppendKernelPages(std::span<const std::uint8_t* const> pages) {
  CheckInterrupt();  // a page boundary: stop here when asked
  const auto count = static_cast<std::int64_t>(pages.size());
  if (count == 0) return TKernelAppend::Written;
  if (!file_.IsOpen() || count > kMaxDataFilePages - pages_ || !WriteBatch()) return TKernelAppend::OutputFailed;
  if (!WriteRun(pages)) return errno == EFAULT ? TKernelAppend::SourceUnread : TKernelAppend::OutputFailed;
  pages_ += count;
  return TKernelAppend::Written;
}

bool TPageOutput::WriteRun(std::span<const std::uint8_t* const> pages) {
  pieces_.clear();
  for (const std::uint8_t* page : pages) pieces_.emplace_back(page, static_cast<std::size_t>(kPageSize));
  return file_.WritePiecesAt(pages_ * kPageSize, pieces_) == static_cast<std::int64_t>(pages.size()) * kPageSize;
}

bool TPageOutput::AppendZeroPages(std::int64_t count) {
  CheckInterrupt();  // a page boundary: stop here when asked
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

bool TRecordReader::Holds(std::int64_t index, std::size_t size) const {
  if (first_ < 0 || index < first_) return false;
  const std::int64_t at = (index - first_) * stride_;
  return at + static_cast<std::int64_t>(size) <= heldBytes_;
}

const std::uint8_t* TRecordReader::View(std::int64_t index, std::size_t size) {
  if (index < 0 || stride_ <= 0 || static_cast<std::int64_t>(size) > stride_) return nullptr;
  if (!Holds(index, size)) {
    held_.resize(static_cast<std::size_t>(kOutputBatchPages * stride_));  // allocated once
    heldBytes_ = std::max<std::int64_t>(file_.ReadAt(index * stride_, held_), 0);
    first_ = index;
    // A read that failed further on must not cost this record: alone.
    if (!Holds(index, size)) {
      alone_.resize(size);
      return file_.ReadAt(index * stride_, alone_) == static_cast<std::int64_t>(size) ? alone_.data() : nullptr;
    }
  }
  return held_.data() + (index - first_) * stride_;
}

std::int64_t TRecordReader::ViewRun(std::int64_t index, std::int64_t count, std::size_t size,
                                    const std::uint8_t*& first) {
  first = count < 1 ? nullptr : View(index, size);
  if (first == nullptr) return 0;
  if (first == alone_.data()) return 1;
  const std::int64_t at = (index - first_) * stride_;
  return std::min(count, (heldBytes_ - at - static_cast<std::int64_t>(size)) / stride_ + 1);
}

namespace {

// Records from .. to - 1 of `file` written from a view mapped for the
// kernel, a window at a time, so that each page is copied once, from the
// file's cache to the output's. Returns the first record not written so
// (`to` when all were) for the reader to go on from: a window the file's
// size does not cover, that cannot be mapped or whose pages cannot be read
// is left to it, and so is the rest. `outputFailed` is set when the output
// failed.
std::int64_t CopyThroughKernelView(const TFileStream& file, std::int64_t stride, std::int64_t from, std::int64_t to,
                                   std::size_t size, TPageOutput& output, bool& outputFailed) {
  constexpr std::int64_t kWindowRecords = 1024;  // 8 MiB of pages
  const std::int64_t fileSize = file.Size();
  TKernelView view;
  std::vector<const std::uint8_t*> pages;
  std::int64_t k = from;
  while (k < to) {
    const std::int64_t n = std::min(kWindowRecords, to - k);
    const std::int64_t begin = k * stride, end = (k + n - 1) * stride + static_cast<std::int64_t>(size);
    if (fileSize < 0 || end > fileSize || !view.Map(file, begin, end - begin)) break;
    pages.clear();
    for (std::int64_t i = 0; i < n; ++i) pages.push_back(view.At(begin + i * stride));
    const TPageOutput::TKernelAppend appended = output.AppendKernelPages(pages);
    if (appended == TPageOutput::TKernelAppend::OutputFailed) outputFailed = true;
    if (appended != TPageOutput::TKernelAppend::Written) break;
    k += n;
  }
  return k;
}

}  // namespace

TCopiedRecords CopyRecords(TRecordReader& reader, std::int64_t from, std::int64_t to, std::size_t size,
                           TPageOutput& output, bool (*keep)(const std::uint8_t* page)) {
  TCopiedRecords copied;
  // Long runs without a filter go through the kernel (a filter reads the
  // pages itself, which only the reader's memory allows safely).
  constexpr std::int64_t kKernelRunRecords = 64;
  std::int64_t start = from;
  if (!keep && from >= 0 && to - from >= kKernelRunRecords && reader.Stride() >= static_cast<std::int64_t>(size) &&
      size >= static_cast<std::size_t>(kPageSize)) {
    start = CopyThroughKernelView(reader.File(), reader.Stride(), from, to, size, output, copied.WriteFailed);
    if (copied.WriteFailed) return copied;
    if (start == to) {
      // The last page as the program reads it, for a repair to mend.
      copied.Last = reader.View(to - 1, size);
      if (!copied.Last) {
        copied.ReadFailed = true;
        copied.Unread = to - 1;
      }
      return copied;
    }
  }
  std::vector<const std::uint8_t*> pages;
  for (std::int64_t k = start; k < to;) {
    const std::uint8_t* first = nullptr;
    const std::int64_t n = k < 0 ? 0 : reader.ViewRun(k, to - k, size, first);
    if (n == 0) {
      copied.ReadFailed = true;
      copied.Unread = k;
      copied.Last = nullptr;  // the failed read may have reused the reader's memory
      return copied;
    }
    pages.clear();
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* page = first + i * reader.Stride();
      if (!keep || keep(page)) pages.push_back(page);
    }
    if (!output.AppendPages(pages)) {
      copied.WriteFailed = true;
      copied.Last = nullptr;
      return copied;
    }
    copied.Last = first + (n - 1) * reader.Stride();
    k += n;
  }
  return copied;
}

bool TakeCopied(const TCopiedRecords& copied, const TPageOutput& output, std::vector<std::uint8_t>& lastPage,
                TReporter& reporter) {
  if (copied.ReadFailed) {
    reporter.Message(msg::kRecordReadFailed + std::to_string(copied.Unread));
    return false;
  }
  if (copied.WriteFailed) {
    reporter.Message(msg::kOutputWriteFailed + std::to_string(output.Pages()));
    return false;
  }
  if (copied.Last) lastPage.assign(copied.Last, copied.Last + kPageSize);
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
